// rsvg-convert started with posix_spawn and waited for; its own messages reach standard error.
#include "tools/draw/png_convert.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/errors.h"

// Finds an executable rsvg-convert on PATH and runs it as a child process to turn an SVG file into
// a PNG. The caller passes the path found by findRsvgConvert to convertToPng, which returns only
// after the child has exited with status 0 and throws InputError otherwise. The child inherits
// this process's environment through environ.
extern char** environ;

namespace rknn::draw {

namespace {

// A relative name that starts with '-' would be read as an option.
std::string asPathArgument(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : "./" + path;
}

}  // namespace

std::string findRsvgConvert() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The bound includes the size itself so that a trailing colon yields one last empty entry: for
  // "/bin:" start reaches 5, equal to the size, and the current folder is tried.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir.assign(1, '.');  // an empty entry means the current folder
    const std::string candidate = dir + "/rsvg-convert";
    struct stat st {};
    // Folders can carry execute permission too, so the regular-file test is needed beside access.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

void convertToPng(const std::string& converter, const std::string& svgPath,
                  const std::string& pngPath) {
  std::vector<std::string> args = {"rsvg-convert", "--format=png",
                                   "--output=" + asPathArgument(pngPath), asPathArgument(svgPath)};
  std::vector<char*> argv;
  // These pointers borrow from args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, converter.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (started != 0) {
    throw InputError("cannot start " + converter + ": " + std::strerror(started));
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw InputError("lost track of rsvg-convert: " + std::string(std::strerror(errno)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw InputError("rsvg-convert could not turn the picture into " + pngPath +
                     (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                                        : " (killed by a signal)"));
  }
}

}  // namespace rknn::draw
