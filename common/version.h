// The version of the programs: the project's version, the commit they were built from and the
// build type, as every program's --version prints them.
#pragma once

#include <string>

namespace rknn {

const char* versionNumber();     // "0.9.0"
const char* versionCommit();     // "abc123def456", with "-dirty" for changed sources; "unknown"
const char* versionBuildType();  // "Release", "Debug", ...

// "<program> (rknn workbench) 0.9.0, commit abc123def456, Release build"
inline std::string versionLine(const std::string& program) {
  return program + " (rknn workbench) " + versionNumber() + ", commit " + versionCommit() + ", " +
         versionBuildType() + " build";
}

}  // namespace rknn
