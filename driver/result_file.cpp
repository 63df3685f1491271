// Temporary file plus rename: a reader sees either no result file or a complete one.
#include "driver/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "index/atomic_file.h"

namespace rknn {

namespace {

std::string reason(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

}  // namespace

std::string writeFileAtomically(const std::string& path, const std::string& content) {
  // A full disk (or a file-size limit) fails the write with EFBIG instead of killing the run.
  const FileSizeSignalGuard sizeGuard;
  // The temporary name sits in the same folder, so the rename cannot cross file systems. It keeps
  // at most 200 characters of the final name: result names encode every parameter and may come
  // close to the 255-byte name limit, which the temporary name must not push them over.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + "." + base.substr(0, 200) + ".tmp.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return reason("cannot create a temporary file");

  // mkstemp creates the file private to the user; a result file gets the usual permissions.
  const mode_t mask = processUmask();
  std::string failure;
  if (fchmod(fd, 0666 & ~mask) != 0) failure = reason("cannot set permissions");

  size_t written = 0;
  while (failure.empty() && written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = reason("cannot write");
    } else {
      written += static_cast<size_t>(n);
    }
  }
  if (close(fd) != 0 && failure.empty()) failure = reason("cannot close");
  if (failure.empty() && std::rename(name.data(), path.c_str()) != 0) {
    failure = reason("cannot rename the temporary file");
  }
  if (!failure.empty()) unlink(name.data());
  return failure;
}

}  // namespace rknn
