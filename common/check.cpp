// Reporting of a failed consistency check.
#include "common/check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rknn {

void checkFailed(const char* condition, const char* file, const char* function) {
  // Only the file's own name: the build folder says nothing to the reader of the message.
  const char* slash = std::strrchr(file, '/');
  const char* base = slash != nullptr ? slash + 1 : file;
  std::fflush(stdout);
  std::fprintf(stderr, "consistency check failed: %s, file %s, function %s\n", condition, base,
               function);
  std::fflush(stderr);
  std::abort();
}

}  // namespace rknn
