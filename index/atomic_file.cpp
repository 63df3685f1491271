// Temporary file plus rename, so that readers never see a half-written file, and no temporary
// file outlives the program that wrote it.
#include "index/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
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

namespace {

// ---- What an interrupt removes ------------------------------------------------------------
// The handler may run at any moment on any thread, so it reads only these fixed slots: a slot's
// path is written before the slot is marked in use, and the mark is taken away before the path
// changes again.

constexpr int kSlots = 16;
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX + 1] = {};
};
Slot g_slots[kSlots];
std::mutex g_slotLock;  // between threads that take and give back slots (not in the handler)
std::atomic<bool> g_endChildren{false};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
std::once_flag g_installed;

// Ends the children of the main thread, as /proc lists them, and waits for each.
void endChildren() {
  char name[64] = "/proc/self/task/";
  // The main thread's id is the process id.
  char digits[24];
  int n = 0;
  for (long pid = ::getpid(); pid > 0 && n < 23; pid /= 10) digits[n++] = static_cast<char>('0' + pid % 10);
  std::size_t at = std::strlen(name);
  while (n > 0) name[at++] = digits[--n];
  const char tail[] = "/children";
  std::memcpy(name + at, tail, sizeof tail);
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[4096];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return;
  long child = 0;
  for (ssize_t i = 0; i <= got; ++i) {
    const char c = i < got ? text[i] : ' ';
    if (c >= '0' && c <= '9') {
      child = child * 10 + (c - '0');
    } else if (child > 0) {
      ::kill(static_cast<pid_t>(child), SIGKILL);
      while (::waitpid(static_cast<pid_t>(child), nullptr, 0) < 0 && errno == EINTR) {
      }
      child = 0;
    }
  }
}

extern "C" void removeTemporariesAndDie(int signal) {
  const int savedErrno = errno;
  if (g_endChildren.load()) endChildren();
  for (Slot& slot : g_slots) {
    if (slot.used.load()) ::unlink(slot.path);
  }
  // Die of the same signal, as the program would have without this handler.
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (kSignals[i] == signal) ::sigaction(signal, &g_previous[i], nullptr);
  }
  errno = savedErrno;
  ::raise(signal);
}

void installHandlers() {
  struct sigaction action {};
  action.sa_handler = removeTemporariesAndDie;
  sigemptyset(&action.sa_mask);
  for (const int s : kSignals) sigaddset(&action.sa_mask, s);
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction current {};
    if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
    g_previous[i] = current;
    // A signal the program was started to ignore (nohup, a background job of a script) stays
    // ignored.
    if (current.sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

int takeSlot(const std::string& path) {
  std::call_once(g_installed, installHandlers);
  if (path.size() > PATH_MAX) return -1;
  const std::lock_guard<std::mutex> lock(g_slotLock);
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return i;
  }
  return -1;  // more temporary files at once than slots: they still go with their destructor
}

// Holds the interrupts back on this thread while a temporary file is made and registered, so
// that an interrupt never finds it there and unknown to the handler; one that arrives meanwhile
// is handled as soon as the file is registered.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : kSignals) sigaddset(&held, s);
    ::pthread_sigmask(SIG_BLOCK, &held, &m_previous);
  }
  ~InterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t m_previous;
};

void giveBackSlot(int slot) {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> lock(g_slotLock);
  g_slots[slot].used.store(false);
}

// ---- Stale temporary files -----------------------------------------------------------------

bool processExists(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Removes the temporary files of the same final name whose writers have ended. A writer holds
// a lock on its file for the file's whole life; its process id in the name also keeps a file
// whose writer runs on this machine and has not taken its lock yet.
void removeStaleTemporaries(const std::string& folder, const std::string& namePrefix) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, namePrefix.size(), namePrefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + namePrefix.size(), &end, 10);
    if (pid <= 0 || end == nullptr || *end != '-') continue;  // not a name this writer makes
    if (pid == ::getpid() || processExists(pid)) continue;
    stale.push_back(folder + name);
  }
  ::closedir(dir);
  for (const std::string& path : stale) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The temporary name is hidden and keeps at most 200 characters of the final name, so that it
// stays within the file system's name limit whenever the final name does.
std::string hiddenPrefix(const std::string& finalPath) {
  const std::size_t slash = finalPath.rfind('/');
  const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  std::string prefix(1, '.');
  prefix.append(base, 0, 200);
  prefix.append(".partial-");
  return prefix;
}

}  // namespace

void setInterruptEndsChildren(bool on) {
  std::call_once(g_installed, installHandlers);
  g_endChildren.store(on);
}

std::string temporaryPrefix(const std::string& finalPath) {
  return folderOf(finalPath) + hiddenPrefix(finalPath);
}

AtomicFile::AtomicFile(const std::string& finalPath) : m_finalPath(finalPath) {
  const std::string folder = folderOf(finalPath);
  const std::string prefix = hiddenPrefix(finalPath);
  removeStaleTemporaries(folder, prefix);
  // The handlers are in place before the first temporary file exists.
  std::call_once(g_installed, installHandlers);
  const InterruptsHeld held;
  // mkstemp picks a name nobody else uses, in the same folder so that rename stays atomic.
  const std::string pattern = folder + prefix + std::to_string(::getpid()) + "-XXXXXX";
  for (int attempt = 0; m_fd < 0; ++attempt) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
      throw InputError(finalPath + ": cannot create a temporary file beside it: " +
                       std::strerror(errno));
    }
    // Locked at once; a writer elsewhere that took it for stale in between holds the lock, or
    // has already removed the file, and the next name is tried.
    struct stat info {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
      m_fd = fd;
      m_tempPath = name.data();
    } else {
      ::close(fd);
      if (attempt == 8) {
        throw InputError(finalPath + ": cannot hold a temporary file beside it");
      }
    }
  }
  ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
  // mkstemp creates the file private to its owner; give it the mode a plain new file would get.
  const mode_t mask = processUmask();
  ::fchmod(m_fd, 0666 & ~mask);
  m_slot = takeSlot(m_tempPath);
}

AtomicFile::~AtomicFile() {
  if (!m_committed) {
    std::remove(m_tempPath.c_str());
  }
  giveBackSlot(m_slot);
  if (m_fd >= 0) ::close(m_fd);
}

namespace {

// fsync through a descriptor of its own: the file may have been replaced under its name (a
// converter that writes a new file and renames it over the temporary one).
std::string flushToDisk(const std::string& path, bool folder) {
  const int fd = ::open(path.empty() ? "." : path.c_str(),
                        O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return std::strerror(errno);
  std::string failure;
  // A folder on a file system that cannot flush folders says so with EINVAL; its rename is as
  // durable as that file system makes it.
  if (::fsync(fd) != 0 && !(folder && errno == EINVAL)) failure = std::strerror(errno);
  ::close(fd);
  return failure;
}

}  // namespace

void AtomicFile::commit() {
  const std::string fileFailure = flushToDisk(m_tempPath, false);
  if (!fileFailure.empty()) {
    throw InputError(m_finalPath + ": cannot flush the finished file to disk: " + fileFailure);
  }
  if (std::rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0) {
    throw InputError(m_finalPath + ": cannot move the finished file into place: " +
                     std::strerror(errno));
  }
  m_committed = true;
  giveBackSlot(m_slot);
  m_slot = -1;
  const std::string folderFailure = flushToDisk(folderOf(m_finalPath), true);
  if (!folderFailure.empty()) {
    throw InputError(m_finalPath + ": cannot flush its folder to disk: " + folderFailure);
  }
}

}  // namespace rknn
