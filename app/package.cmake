# Packs the bundle into the update package and prints the package's size and
# SHA-256, the two figures an update manifest carries.
#   cmake -DBUNDLE=<bundle folder> -DPACKAGE=<zip> -P package.cmake
# Run in the folder that holds the bundle, so the zip's top level is the
# bundle's own name. Symbolic links are stored as links and the permission
# bits (the executable's among them) are kept.
if(NOT BUNDLE OR NOT PACKAGE)
  message(FATAL_ERROR "usage: cmake -DBUNDLE=<folder> -DPACKAGE=<zip> -P package.cmake")
endif()
if(NOT IS_DIRECTORY "${BUNDLE}")
  message(FATAL_ERROR "no bundle at ${BUNDLE}")
endif()
file(REMOVE "${PACKAGE}")
file(ARCHIVE_CREATE OUTPUT "${PACKAGE}" PATHS "${BUNDLE}" FORMAT zip)
file(SIZE "${PACKAGE}" size)
file(SHA256 "${PACKAGE}" digest)
get_filename_component(where "${PACKAGE}" ABSOLUTE)
message("package: ${where}\nsize: ${size} bytes\nsha256: ${digest}")
