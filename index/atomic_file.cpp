// Temporary file plus rename, so that readers never see a half-written file.
#include "index/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/errors.h"

namespace rknn {

mode_t processUmask() {
  // Reading the mask means setting it; done once, before any thread could see it changed.
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

namespace {

// The disposition is the process's: guards on several threads at once share one change, made by
// the first and undone by the last.
std::mutex guardMutex;
int guardDepth = 0;
struct sigaction guardPrevious {};
bool guardSaved = false;

}  // namespace

FileSizeSignalGuard::FileSizeSignalGuard() {
  const std::lock_guard<std::mutex> lock(guardMutex);
  if (guardDepth++ > 0) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  guardSaved = ::sigaction(SIGXFSZ, &ignore, &guardPrevious) == 0;
}

FileSizeSignalGuard::~FileSizeSignalGuard() {
  const std::lock_guard<std::mutex> lock(guardMutex);
  if (--guardDepth > 0) return;
  if (guardSaved) ::sigaction(SIGXFSZ, &guardPrevious, nullptr);
}

AtomicFile::AtomicFile(const std::string& finalPath) : m_finalPath(finalPath) {
  // mkstemp picks a name nobody else uses, in the same folder so that rename stays atomic. The
  // temporary name is hidden and keeps at most 200 characters of the final name, so that it
  // stays within the file system's name limit whenever the final name does.
  const std::size_t slash = finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  std::string pattern = folder + "." + base.substr(0, 200) + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    throw InputError(finalPath + ": cannot create a temporary file beside it: " +
                     std::strerror(errno));
  }
  // mkstemp creates the file private to its owner; give it the mode a plain new file would get.
  const mode_t mask = processUmask();
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  m_tempPath = name.data();
}

AtomicFile::~AtomicFile() {
  if (!m_committed) {
    std::remove(m_tempPath.c_str());
  }
}

void AtomicFile::commit() {
  if (std::rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0) {
    throw InputError(m_finalPath + ": cannot move the finished file into place: " +
                     std::strerror(errno));
  }
  m_committed = true;
}

}  // namespace rknn
