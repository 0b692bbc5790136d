# Writes a C++ source holding the text catalogues' bytes, so the program
# carries them without reading files at run time.
#   cmake -DFOLDER=<catalogue folder> -DCODES=<code,code,...> -DOUTPUT=<file> -P embed.cmake
string(REPLACE "," ";" codes "${CODES}")
list(LENGTH codes count)

set(arrays "")
set(entries "")
set(index 0)
foreach(code IN LISTS codes)
  file(READ "${FOLDER}/${code}.txt" hex HEX)
  # Every byte as a \x escape; two hex digits each, so no escape runs into
  # the next one.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND arrays "constexpr char kText${index}[] = \"${escaped}\";\n")
  string(APPEND entries "    Catalogue{\"${code}\", std::string_view(kText${index}, sizeof kText${index} - 1)},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated from the catalogue files by embed.cmake; edit those instead.
#include \"i18n.hpp\"

namespace zuvano {
namespace {
${arrays}}  // namespace

const std::array<Catalogue, ${count}> kCatalogues = {
${entries}};

}  // namespace zuvano
")

file(WRITE "${OUTPUT}" "${source}")
