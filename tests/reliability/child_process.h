// Child processes for the whole-program reliability tests: started without a shell, with an
// optional file-size limit or without root's privileges, their output read through pipes (which a
// file-size limit does not touch), killed on demand, and stopped as hung after a deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace rknn::testing {

struct ChildOptions {
  // RLIMIT_FSIZE in bytes for the child, as `ulimit -f` sets it; negative: unlimited.
  long long fileSizeLimit = -1;
  // Run as this user and group (when the test runs as root, permissions do not stop root).
  int uid = -1;
  int gid = -1;
  // Keep the child's output (through pipes); otherwise it goes to /dev/null.
  bool capture = true;
};

struct ChildResult {
  int exitStatus = -1;  // exit status, or 128 + signal number
  bool timedOut = false;
  std::string out;
  std::string err;
};

class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::string& workDir, const ChildOptions& options = {}) {
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (options.capture && (pipe(outPipe) != 0 || pipe(errPipe) != 0)) {
      throw std::runtime_error("pipe failed");
    }
    std::fflush(nullptr);
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      if (options.capture) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
      } else {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
      }
      if (chdir(workDir.c_str()) != 0) _exit(126);
      if (options.gid >= 0 && setgid(static_cast<gid_t>(options.gid)) != 0) _exit(126);
      if (options.uid >= 0 && setuid(static_cast<uid_t>(options.uid)) != 0) _exit(126);
      if (options.fileSizeLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                           static_cast<rlim_t>(options.fileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      }
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (options.capture) {
      close(outPipe[1]);
      close(errPipe[1]);
      m_out = outPipe[0];
      m_err = errPipe[0];
    }
  }

  ~Child() {
    if (m_pid > 0 && !m_reaped) {
      kill(m_pid, SIGKILL);
      reap(0);
    }
    closeFds();
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return m_pid; }
  void kill9() { kill(m_pid, SIGKILL); }

  // Waits for the child (reading its output meanwhile); after `timeout` it is killed and the
  // result says it hung.
  ChildResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_out >= 0 || m_err >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timedOut = true;
        kill(m_pid, SIGKILL);
        break;
      }
      pollfd fds[2];
      int n = 0;
      if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
      if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
      const int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) break;
      for (int i = 0; i < n; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        int& fd = fds[i].fd == m_out ? m_out : m_err;
        std::string& text = fds[i].fd == m_out ? result.out : result.err;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
          text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          close(fd);
          fd = -1;
        }
      }
    }
    if (!result.timedOut && m_out < 0 && m_err < 0) {
      // Output closed: the child is ending; give it the rest of the time to do so.
      while (!reap(WNOHANG)) {
        if (std::chrono::steady_clock::now() > deadline) {
          result.timedOut = true;
          kill(m_pid, SIGKILL);
          break;
        }
        usleep(1000);
      }
    }
    if (!m_reaped) reap(0);
    result.exitStatus = m_status;
    closeFds();
    return result;
  }

 private:
  // True once the child has been collected.
  bool reap(int flags) {
    int status = 0;
    pid_t got;
    do {
      got = waitpid(m_pid, &status, flags);
    } while (got < 0 && errno == EINTR);
    if (got != m_pid) return false;
    m_reaped = true;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  void closeFds() {
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
    m_out = m_err = -1;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  bool m_reaped = false;
  int m_status = -1;
};

// The uid and gid of the unprivileged user "nobody", or -1 when there is none.
inline std::pair<int, int> nobodyIds() {
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) return {-1, -1};
  return {static_cast<int>(pw->pw_uid), static_cast<int>(pw->pw_gid)};
}

// The lines of a text, without their line ends; a last line without one counts too.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace rknn::testing
