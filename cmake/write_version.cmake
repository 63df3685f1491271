# Writes the version source of the programs: the project's version, the commit the sources are at
# (with "-dirty" when they differ from it) and the build type. Run at every build, so that the
# commit is that of the build, not of the last configure; the file changes only when its text does.
#   cmake -DSOURCE=<dir> -DOUT=<file> -DVERSION=<x.y.z> -DBUILD_TYPE=<type> -P write_version.cmake
execute_process(COMMAND git -C "${SOURCE}" describe --always --dirty --abbrev=12
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR commit STREQUAL "")
  set(commit "unknown")
endif()
if(BUILD_TYPE STREQUAL "")
  set(BUILD_TYPE "unspecified")
endif()
set(text "// Generated at build time; see cmake/write_version.cmake.
#include \"common/version.h\"

namespace rknn {
const char* versionNumber() { return \"${VERSION}\"; }
const char* versionCommit() { return \"${commit}\"; }
const char* versionBuildType() { return \"${BUILD_TYPE}\"; }
}  // namespace rknn
")
# Writes `content` to `path` only when it differs, so that nothing is rebuilt for the same text.
function(write_if_changed path content)
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${path}" "${content}")
  endif()
endfunction()

# The same for the installed scripts, which have no build of their own.
if(TEXT_OUT)
  write_if_changed("${TEXT_OUT}" "${VERSION} ${commit} ${BUILD_TYPE}\n")
endif()
write_if_changed("${OUT}" "${text}")
