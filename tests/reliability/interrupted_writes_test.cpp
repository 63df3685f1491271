// Killing a program with SIGKILL while it writes its output never leaves a partial tree, raw or
// result file under the final name, and the next run with the same arguments succeeds and removes
// the temporary files the killed runs left. The kills are aimed at the write itself: each loop
// learns from an undisturbed run how long the temporary file exists before it is renamed, and
// kills at a random moment of that window. SIGTERM and SIGINT, which a program can answer, leave
// no temporary file at all, and end the converter rknn_draw runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/reliability_support.h"

namespace {

using namespace rknn::testing;
using Clock = std::chrono::steady_clock;

// One program whose output file is interrupted.
struct WriteJob {
  std::string program;
  std::vector<std::string> args;
  std::string workDir;
  std::string outFolder;  // where the temporary file and the final file appear
  std::string finalName;  // name inside outFolder
  // Whether a file found under the final name is complete.
  std::function<bool(const std::string&)> complete;
};

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Polls until a hidden (temporary) file shows in the folder, or the final file, or the deadline.
bool waitForTemporary(const std::string& folder, const std::string& finalPath,
                      Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    if (!hiddenEntries(folder).empty()) return true;
    if (exists(finalPath)) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// Whether the folder holds a hidden entry that `before` does not: a run's own temporary file.
// (Counting them would not do: a run removes the ones killed runs left before it makes its own.)
bool hasNewHidden(const std::string& folder, const std::vector<std::string>& before) {
  for (const std::string& name : hiddenEntries(folder)) {
    if (std::find(before.begin(), before.end(), name) == before.end()) return true;
  }
  return false;
}

// Whether the child has ended (it is not collected: Child::wait still reaps it).
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

struct KillTally {
  int kills = 0;
  int insideWrite = 0;  // the temporary file was there and the final one not yet
};

// Runs the job undisturbed once (it must succeed), measuring how long its temporary file lives.
std::chrono::microseconds writeWindow(const WriteJob& job) {
  const std::string finalPath = job.outFolder + "/" + job.finalName;
  std::filesystem::remove(finalPath);
  ChildOptions quiet;
  quiet.capture = false;
  Child child(job.program, job.args, job.workDir, quiet);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  auto window = std::chrono::microseconds(2000);
  if (waitForTemporary(job.outFolder, finalPath, deadline)) {
    const auto start = Clock::now();
    while (!exists(finalPath) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    window = std::max(window, std::chrono::duration_cast<std::chrono::microseconds>(
                                  Clock::now() - start));
  }
  const ChildResult result = child.wait();
  EXPECT_EQ(result.exitStatus, 0) << job.program;
  return window;
}

// Kills the job `rounds` times, aiming at its write, and more often (up to a limit) until at
// least `wantInside` of the kills landed inside it: a fast write is easily missed on a busy
// machine. Whatever lies under the final name afterwards must be complete; with `keepExisting`
// a complete file is there before every round.
KillTally killDuringWrites(const WriteJob& job, int rounds, int wantInside, bool keepExisting,
                           std::chrono::microseconds window, std::mt19937& random) {
  const std::string finalPath = job.outFolder + "/" + job.finalName;
  KillTally tally;
  const int roundLimit = rounds + 40;
  for (int round = 0; round < roundLimit && (round < rounds || tally.insideWrite < wantInside);
       ++round) {
    if (!keepExisting) std::filesystem::remove(finalPath);
    ChildOptions quiet;
    quiet.capture = false;
    Child child(job.program, job.args, job.workDir, quiet);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    const auto before = hiddenEntries(job.outFolder);
    bool sawTemporary = false;
    // Wait for this run's own temporary file (killed runs leave theirs behind).
    while (Clock::now() < deadline) {
      if (hasNewHidden(job.outFolder, before)) {
        sawTemporary = true;
        break;
      }
      if (!keepExisting && exists(finalPath)) break;
      if (hasEnded(child.pid())) break;  // its temporary came and went between two looks
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::uniform_int_distribution<long> delay(0, window.count());
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    // Stopped first, so that where the kill lands is read off the folder without a race.
    kill(child.pid(), SIGSTOP);
    const bool temporaryThere = hasNewHidden(job.outFolder, before);
    const bool renamed = keepExisting ? false : exists(finalPath);
    child.kill9();
    const ChildResult result = child.wait();
    ++tally.kills;
    if (sawTemporary && temporaryThere && !renamed && result.exitStatus == 128 + SIGKILL) {
      ++tally.insideWrite;
    }
    if (exists(finalPath)) {
      EXPECT_TRUE(job.complete(readFile(finalPath)))
          << job.program << ": a partial file under its final name after a kill in round "
          << round;
    } else {
      EXPECT_FALSE(keepExisting) << "the complete file was lost";
    }
  }
  return tally;
}

void checkKillsAndRecovery(const WriteJob& job, int rounds) {
  std::mt19937 random(20240607);
  const auto window = writeWindow(job);
  const std::string finalPath = job.outFolder + "/" + job.finalName;
  const KillTally fresh = killDuringWrites(job, rounds, 1, false, window, random);
  // The loop must have hit the write, or it proved nothing.
  EXPECT_GE(fresh.insideWrite, 1) << job.program << ": no kill landed inside the write";
  ChildOptions quiet;
  quiet.capture = false;
  {
    Child again(job.program, job.args, job.workDir, quiet);
    EXPECT_EQ(again.wait().exitStatus, 0) << job.program << " after the kills";
  }
  ASSERT_TRUE(exists(finalPath));
  EXPECT_TRUE(job.complete(readFile(finalPath)));
  killDuringWrites(job, rounds / 2, 0, true, window, random);
  EXPECT_TRUE(job.complete(readFile(finalPath)));
  // The killed runs' temporary files go with the next run of the same command.
  {
    Child last(job.program, job.args, job.workDir, quiet);
    EXPECT_EQ(last.wait().exitStatus, 0) << job.program;
  }
  EXPECT_EQ(hiddenEntries(job.outFolder), std::vector<std::string>{}) << job.program;
  EXPECT_TRUE(job.complete(readFile(finalPath)));
  std::cout << job.program << ": " << fresh.kills << " kills, " << fresh.insideWrite
            << " inside the write\n";
}

TEST(InterruptedWrites, RtreeGenNeverLeavesAPartialTree) {
  Workspace ws;
  // Capacity 22 builds fast (a shallow tree) and still writes most of a megabyte.
  ws.writeRawFile("12000_2d_uniform", uniformPoints(12000, 5));
  ChildOptions quiet;
  quiet.capture = false;
  Child reference(RTREE_GEN_BIN, {"12000_2d_uniform", "1"}, ws.root(), quiet);
  ASSERT_EQ(reference.wait().exitStatus, 0);
  const std::string expected = readFile(ws.root() + "/RTrees/1K_12000_2d_uniform");
  ASSERT_GT(expected.size(), 500000u);  // large enough to take a while to write
  WriteJob job{RTREE_GEN_BIN, {"12000_2d_uniform", "1"}, ws.root(), ws.root() + "/RTrees",
               "1K_12000_2d_uniform",
               [&](const std::string& content) { return content == expected; }};
  checkKillsAndRecovery(job, 6);
}

TEST(InterruptedWrites, RknnDatagenNeverLeavesAPartialRawFile) {
  Workspace ws;
  const std::vector<std::string> args = {"generate", "150000", "uniform", "--seed", "3"};
  ChildOptions quiet;
  quiet.capture = false;
  Child reference(RKNN_DATAGEN_BIN, args, ws.root(), quiet);
  ASSERT_EQ(reference.wait().exitStatus, 0);
  const std::string expected = readFile(ws.root() + "/Raw_files/150000_2d_uniform");
  ASSERT_GT(expected.size(), 1000000u);  // large enough to take a while to write
  WriteJob job{RKNN_DATAGEN_BIN, args, ws.root(), ws.root() + "/Raw_files", "150000_2d_uniform",
               [&](const std::string& content) { return content == expected; }};
  checkKillsAndRecovery(job, 8);
}

// The report is a few hundred bytes written at once, so kills are spread over the whole run as
// well; a file under the final name must be a whole report.
TEST(InterruptedWrites, RknnQueryNeverLeavesAPartialResultFile) {
  Workspace ws;
  const QueryData data{3000, 3000, 1};
  buildQueryTrees(ws, data);
  const int algo = algorithmsWithDrivers().front();
  const std::vector<std::string> args = queryArgs(data, 100, 5, algo);
  ChildOptions quiet;
  quiet.capture = false;
  const auto start = Clock::now();
  {
    Child reference(RKNN_QUERY_BIN, args, ws.runDir(), quiet);
    ASSERT_EQ(reference.wait().exitStatus, 0);
  }
  const auto runTime =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  const std::vector<std::string> results = listFiles(ws.resultsDir());
  ASSERT_EQ(results.size(), 1u);
  const std::string name = results.front();
  const std::string expected =
      maskedReport(readFile(ws.resultsDir() + "/" + name), timeLabels());
  const auto complete = [&](const std::string& content) {
    return maskedReport(content, timeLabels()) == expected;
  };
  std::mt19937 random(7);
  const std::string finalPath = ws.resultsDir() + "/" + name;
  for (int round = 0; round < 10; ++round) {
    std::filesystem::remove(finalPath);
    Child child(RKNN_QUERY_BIN, args, ws.runDir(), quiet);
    std::uniform_int_distribution<long> delay(0, runTime.count() * 5 / 4);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    child.kill9();
    child.wait();
    if (exists(finalPath)) {
      EXPECT_TRUE(complete(readFile(finalPath))) << "round " << round;
    }
  }
  WriteJob job{RKNN_QUERY_BIN, args, ws.runDir(), ws.resultsDir(), name, complete};
  killDuringWrites(job, 4, 0, false, std::chrono::microseconds(500), random);
  Child again(RKNN_QUERY_BIN, args, ws.runDir(), quiet);
  EXPECT_EQ(again.wait().exitStatus, 0);
  EXPECT_TRUE(complete(readFile(finalPath)));
}

// The files kept beside the trees (RdNN's radii, the Voronoi file) are written as trees are:
// killed during the write, nothing partial lies under the final name, and the next run makes it
// whole. Their headers hold the time of the build, so a file is complete when everything after
// the header is the undisturbed run's.
TEST(InterruptedWrites, FilesBesideTheTreesAreNeverPartial) {
  Workspace ws;
  const QueryData data{30000, 30000, 1};
  buildQueryTrees(ws, data);
  struct Case {
    int algorithm;
    std::string finalName;
    std::size_t headerBytes;
  } cases[] = {
      {22, "RdNN_bi_5k_1K_30000_2d_uniform__1K_30000_2d_clustered", 96},
      // The Voronoi file's header fills its first block.
      {23, "Voronoi_1K_30000_2d_uniform", 4096},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--force"};
    const std::vector<std::string> params = queryArgs(data, 10, 5, c.algorithm);
    args.insert(args.end(), params.begin(), params.end());
    ChildOptions quiet;
    quiet.capture = false;
    Child reference(RKNN_PRECOMPUTE_BIN, args, ws.runDir(), quiet);
    ASSERT_EQ(reference.wait().exitStatus, 0) << c.finalName;
    const std::string expected = readFile(ws.root() + "/RTrees/" + c.finalName);
    ASSERT_GT(expected.size(), c.headerBytes + 100000) << c.finalName;
    const std::size_t header = c.headerBytes;
    WriteJob job{RKNN_PRECOMPUTE_BIN, args, ws.runDir(), ws.root() + "/RTrees", c.finalName,
                 [&expected, header](const std::string& content) {
                   return content.size() == expected.size() &&
                          content.compare(header, std::string::npos, expected, header) == 0;
                 }};
    checkKillsAndRecovery(job, 6);
  }
}

// The children of a process, as /proc lists them.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (long child = 0; in >> child;) children.push_back(static_cast<pid_t>(child));
  return children;
}

bool processExists(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Sends `signal` to a run of `program` once `ready` says it is in the middle of its write (the
// run stopped meanwhile, so that what is seen is what the signal meets), until `wantHits` signals
// landed there. Afterwards no hidden file may be left in `folder` and nothing under `finalPath`.
// `ready` may hand back a child process of the run, which must be gone too.
void signalDuringWrites(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workDir, const std::string& folder,
                        const std::string& finalPath, int signal,
                        const std::function<bool(pid_t, pid_t&)>& ready) {
  int hits = 0;
  for (int round = 0; round < 30 && hits < 2; ++round) {
    std::filesystem::remove(finalPath);
    ChildOptions quiet;
    quiet.capture = false;
    Child child(program, args, workDir, quiet);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    pid_t grandchild = 0;
    bool inside = false;
    while (Clock::now() < deadline && !hasEnded(child.pid())) {
      if (ready(child.pid(), grandchild)) {
        kill(child.pid(), SIGSTOP);
        inside = ready(child.pid(), grandchild);
        kill(child.pid(), signal);
        kill(child.pid(), SIGCONT);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const ChildResult result = child.wait();
    if (!inside) continue;
    if (result.exitStatus != 128 + signal) continue;  // it had finished its write after all
    ++hits;
    EXPECT_EQ(hiddenEntries(folder), std::vector<std::string>{})
        << program << ": signal " << signal << " in round " << round;
    if (grandchild > 0) {
      EXPECT_FALSE(processExists(grandchild)) << "the converter runs on after the program";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_FALSE(exists(finalPath)) << program << ": signal " << signal << " in round " << round;
    EXPECT_EQ(hiddenEntries(folder), std::vector<std::string>{}) << program << " afterwards";
  }
  EXPECT_GE(hits, 1) << program << ": no signal " << signal << " landed inside the write";
}

TEST(InterruptedWrites, SigtermAndSigintLeaveNoTemporaryTreeOrRawFile) {
  Workspace ws;
  ws.writeRawFile("40000_2d_uniform", uniformPoints(40000, 5));
  const std::string trees = ws.root() + "/RTrees";
  const std::string rawFiles = ws.root() + "/Raw_files";
  const auto writing = [](const std::string& folder) {
    return [folder](pid_t, pid_t&) { return !hiddenEntries(folder).empty(); };
  };
  for (const int signal : {SIGTERM, SIGINT}) {
    signalDuringWrites(RTREE_GEN_BIN, {"40000_2d_uniform", "1"}, ws.root(), trees,
                       trees + "/1K_40000_2d_uniform", signal, writing(trees));
    signalDuringWrites(RKNN_DATAGEN_BIN, {"generate", "300000", "uniform", "--seed", "3"},
                       ws.root(), rawFiles, rawFiles + "/300000_2d_uniform", signal,
                       writing(rawFiles));
  }
}

// rknn_draw's PNG comes from rsvg-convert, which writes into the program's temporary file: a
// signal to rknn_draw ends the converter too, and neither the picture nor a temporary file
// appears afterwards.
TEST(InterruptedWrites, SigtermAndSigintOnRknnDrawEndItsConverterAndLeaveNothing) {
  if (!std::filesystem::exists("/usr/bin/rsvg-convert")) {
    GTEST_SKIP() << "librsvg2-bin is not installed";
  }
  Workspace ws;
  const QueryData data{20000, 2000, 4};
  buildQueryTrees(ws, data);
  std::vector<std::string> args = queryArgs(data, 1, 3, 9);
  args.push_back("1");
  args.push_back("q.png");
  const auto converting = [](pid_t pid, pid_t& converter) {
    const std::vector<pid_t> children = childrenOf(pid);
    if (children.empty()) return false;
    converter = children.front();
    return true;
  };
  for (const int signal : {SIGTERM, SIGINT}) {
    signalDuringWrites(RKNN_DRAW_BIN, args, ws.runDir(), ws.runDir(), ws.runDir() + "/q.png",
                       signal, converting);
  }
}

}  // namespace
