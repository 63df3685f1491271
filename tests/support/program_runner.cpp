// Spawning the real programs: fork and exec with an argument vector, the output captured in
// files so that neither stream can block the other.
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rknn::testing {

// Starts a program as a child process, waits for it to end and returns its exit status with both
// output streams as strings. The Workspace methods build on this: raw points are written first,
// the tree generator then runs in the root folder, and query programs run in the run folder, so a
// tree must be built before a query can read it. Each run captures into a TempDir of its own that
// is removed on return, so the files are read back before that. A child that cannot start shows up
// only as status 126 or 127, while fork and waitpid failures throw.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir) {
  TempDir capture("rknn-capture");
  const std::string outPath = capture.path() + "/stdout";
  const std::string errPath = capture.path() + "/stderr";

  // The pointers in argv refer to the characters inside argvStrings, so the vector must be
  // complete before the first pointer is taken; a later insertion could move the strings.
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both files are opened before chdir, so a relative capture path still resolves against the
    // parent's folder. A relative program path is different: execv looks it up from workDir.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(workDir.c_str()) != 0) {
      _exit(126);
    }
    execv(program.c_str(), argv.data());
    // Reached only when execv fails, because a successful one does not return. _exit leaves
    // without running the exit handlers copied from the parent.
    _exit(127);
  }
  int status = 0;
  // Only an interrupted wait is retried; any other failure means the child is lost.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
    }
  }
  ProgramResult result;
  // A child killed by signal 11 gives 128 + 11 = 139, so a crash is never reported as 0.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

std::string readFile(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  // This tells an empty file (true) from one that cannot be opened (false); both return an empty
  // string.
  if (exists != nullptr) *exists = static_cast<bool>(in);
  if (!in) return "";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> listFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting gives tests a stable list.
  std::sort(names.begin(), names.end());
  return names;
}

Workspace::Workspace() : m_dir("rknn-e2e") {
  for (const char* sub : {"Raw_files", "RTrees", "results", "run"}) {
    std::filesystem::create_directory(root() + "/" + sub);
  }
}

void Workspace::writeRawFile(const std::string& name, const std::vector<PointRecord>& points) const {
  std::ofstream raw(root() + "/Raw_files/" + name);
  raw.precision(17);
  for (const PointRecord& p : points) raw << p.id << ' ' << p.x << ' ' << p.y << '\n';
  if (!raw) throw std::runtime_error("cannot write raw file " + name);
}

ProgramResult Workspace::buildTree(const std::string& rtreeGen, const std::string& name,
                                   int nodeSizeK) const {
  return runProgram(rtreeGen, {name, std::to_string(nodeSizeK)}, root());
}

void Workspace::writeAndBuild(const std::string& rtreeGen, int nodeSizeK,
                              const std::string& distribution,
                              const std::vector<PointRecord>& points, int count) const {
  // The count goes into the name only and is not compared with points.size(): 500 and "uniform"
  // give 500_2d_uniform.
  const std::string name = std::to_string(count) + "_2d_" + distribution;
  writeRawFile(name, points);
  const ProgramResult built = buildTree(rtreeGen, name, nodeSizeK);
  if (built.exitStatus != 0) {
    throw std::runtime_error("rtree_gen failed for " + name + ": " + built.err);
  }
}

void Workspace::writeRunFile(const std::string& name, const std::string& content) const {
  std::ofstream file(runDir() + "/" + name, std::ios::binary);
  file << content;
}

ProgramResult Workspace::runQuery(const std::string& program,
                                  const std::vector<std::string>& args) const {
  return runProgram(program, args, runDir());
}

}  // namespace rknn::testing
