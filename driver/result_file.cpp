// The result file through AtomicFile: a reader sees either no result file or a complete one, and
// a complete one is on disk before it gets its name.
#include "driver/result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "index/atomic_file.h"

namespace rknn {

namespace {

std::string reason(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// AtomicFile's messages start with the final path, which the caller names itself.
std::string withoutPath(const std::string& message, const std::string& path) {
  const std::string lead = path + ": ";
  return message.rfind(lead, 0) == 0 ? message.substr(lead.size()) : message;
}

}  // namespace

std::string writeFileAtomically(const std::string& path, const std::string& content) {
  try {
    AtomicFile target(path);
    const int fd = ::open(target.tempPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return reason("cannot open the temporary file");
    std::string failure;
    size_t written = 0;
    while (failure.empty() && written < content.size()) {
      const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = reason("cannot write");
      } else {
        written += static_cast<size_t>(n);
      }
    }
    if (::close(fd) != 0 && failure.empty()) failure = reason("cannot close");
    if (!failure.empty()) return failure;
    target.commit();
    return "";
  } catch (const InputError& e) {
    return withoutPath(e.what(), path);
  }
}

}  // namespace rknn
