// The application's version, shown in the start line and the user agent and
// compared with offered updates. Its value comes from the build (the CMake
// project version, or ZUVANO_VERSION when a build sets one) through the
// generated version.cpp, so changing it rebuilds one small file.
#pragma once

namespace zuvano {
// "0.1.0"
extern const char* const kCurrentVersion;
}  // namespace zuvano
