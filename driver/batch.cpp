// The batch form of the query program: the list, the tree cache of a group of experiments, and
// the pool of threads that runs each group.
#include "driver/batch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

#include "common/errors.h"
#include "driver/dispatch.h"
#include "driver/program.h"
#include "driver/query_set.h"
#include "driver/result_file.h"
#include "driver/tree_loading.h"
#include "index/rtree.h"
#include "run/experiment.h"

namespace rknn {

namespace {

std::vector<std::string> fieldsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// A name the query program opens relative to its working folder, opened from `folder` instead.
std::string inFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || name.empty() || name.front() == '/') return name;
  return folder + "/" + name;
}

// Two names of one file (through the workspace's links, say) are one tree.
std::string treeKey(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

using SharedTree = std::shared_future<std::shared_ptr<CRTree>>;

// Loads on a thread of its own where one can be started, otherwise at the first get().
SharedTree startLoading(const std::string& path) {
  auto load = [path] { return std::shared_ptr<CRTree>(openLoadedTree(path)); };
  try {
    return std::async(std::launch::async, load).share();
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, load).share();
  }
}

struct Job {
  const BatchExperiment* experiment;
  std::string facilityTree, userTree;  // as opened
  std::string facilityKey, userKey;    // as cached
};

// One experiment on its own Experiment, bound to this thread; "" or the problem.
std::string runOne(const Job& job, const SharedTree& facilities, const SharedTree& users,
                   bool tplCompare, long long bufferSeed, std::string& resultPath,
                   std::string& warning) {
  const BatchExperiment& e = *job.experiment;
  Experiment experiment;
  experiment.TPL_COMPARE = tplCompare;
  experiment.bufferSeed = bufferSeed;
  experiment.folder = e.folder;
  std::ostream quiet(nullptr);  // the drivers' progress lines of many experiments say nothing
  experiment.progress = &quiet;
  const ExperimentBinding binding(experiment);
  try {
    // The order of the steps, and so of the errors, is a lone run's.
    setRunParameters(e.params);
    experiment.Ftree = facilities.get();
    warning = largeKWarning();
    loadQueries();
    experiment.Utree = users.get();
    resultPath = inFolder(e.folder, resultFileName(resultPrefix(e.params.algoNum), e.params));
    seedBufferVictims();
    const std::string report = runQueryLoop();
    const std::string failure = writeFileAtomically(resultPath, report);
    if (!failure.empty()) return "result file " + resultPath + " not written: " + failure;
    return "";
  } catch (const UsageError& error) {
    return error.what();
  } catch (const InputError& error) {
    return error.what();
  } catch (const std::bad_alloc&) {
    return "out of memory (is parameter 1 or 4 far too large?)";
  }
}

}  // namespace

std::vector<BatchExperiment> readBatchList(std::istream& in,
                                           std::vector<std::pair<int, std::string>>& bad) {
  std::vector<BatchExperiment> experiments;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::vector<std::string> fields = fieldsOf(text);
    if (fields.empty() || fields.front().front() == '#') continue;
    BatchExperiment e;
    e.line = line;
    const std::size_t tab = text.find('\t');
    if (tab != std::string::npos && fieldsOf(text.substr(tab + 1)).size() == kParameterCount &&
        fields.size() > kParameterCount) {
      e.folder = text.substr(0, tab);
      fields = fieldsOf(text.substr(tab + 1));
    }
    if (fields.size() != kParameterCount) {
      bad.emplace_back(line, "expected " + std::to_string(kParameterCount) +
                                 " parameters (or a folder, a tab and " +
                                 std::to_string(kParameterCount) + " parameters), got " +
                                 std::to_string(fields.size()) + " fields");
      continue;
    }
    std::vector<std::string> args = {"rknn_query"};
    args.insert(args.end(), fields.begin(), fields.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    try {
      e.params = parseParams(static_cast<int>(argv.size()), argv.data());
      validateParams(e.params);
    } catch (const UsageError& error) {
      bad.emplace_back(line, error.what());
      continue;
    }
    experiments.push_back(std::move(e));
  }
  return experiments;
}

int runBatch(const std::vector<BatchExperiment>& experiments, int jobs, bool tplCompare,
             const std::string& listName, std::ostream& out, std::ostream& err,
             long long bufferSeed) {
  std::vector<Job> queue;
  for (const BatchExperiment& e : experiments) {
    Job job{&e, inFolder(e.folder, facilityTreeName(e.params)),
            inFolder(e.folder, userTreeName(e.params)), "", ""};
    job.facilityKey = treeKey(job.facilityTree);
    job.userKey = treeKey(job.userTree);
    queue.push_back(std::move(job));
  }
  // Experiments on the same trees run together, so that each tree is in memory once, in one
  // stretch: a group's trees go before the next group's are loaded. Within a group the larger k
  // go first, as they tend to take longest: a long one started last would leave the other
  // threads idle at the group's end.
  std::stable_sort(queue.begin(), queue.end(), [](const Job& a, const Job& b) {
    return std::tie(a.facilityKey, a.userKey, b.experiment->params.k) <
           std::tie(b.facilityKey, b.userKey, a.experiment->params.k);
  });

  std::mutex outputMutex;
  int failed = 0;
  auto finished = [&](const Job& job, const std::string& problem, const std::string& result,
                      const std::string& warning) {
    const std::lock_guard<std::mutex> lock(outputMutex);
    if (!warning.empty()) err << listName << ":" << job.experiment->line << ": " << warning << "\n";
    if (problem.empty()) {
      out << job.experiment->line << "\tok\t" << result << std::endl;
    } else {
      ++failed;
      out << job.experiment->line << "\tfailed\t" << problem << std::endl;
      err << listName << ":" << job.experiment->line << ": " << problem << std::endl;
    }
  };

  std::map<std::string, SharedTree> trees;
  for (std::size_t first = 0; first < queue.size();) {
    std::size_t end = first;
    while (end < queue.size() && queue[end].facilityKey == queue[first].facilityKey &&
           queue[end].userKey == queue[first].userKey) {
      ++end;
    }
    const Job& lead = queue[first];
    std::erase_if(trees, [&](const auto& entry) {
      return entry.first != lead.facilityKey && entry.first != lead.userKey;
    });
    for (const auto& [key, path] : {std::pair(lead.facilityKey, lead.facilityTree),
                                    std::pair(lead.userKey, lead.userTree)}) {
      if (trees.count(key) == 0) trees.emplace(key, startLoading(path));
    }
    const SharedTree facilities = trees.at(lead.facilityKey);
    const SharedTree users = trees.at(lead.userKey);

    std::atomic<std::size_t> next{first};
    auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < end;) {
        std::string result, warning;
        const std::string problem =
            runOne(queue[i], facilities, users, tplCompare, bufferSeed, result, warning);
        finished(queue[i], problem, result, warning);
      }
    };
    const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1), end - first);
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads; this one works too
      }
    }
    work();
    for (std::thread& thread : pool) thread.join();
    first = end;
  }
  return failed;
}

int availableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int runBatchProgram(const std::string& listName, int jobs, long long bufferSeed) {
  const std::string name = "rknn_query";
  std::ifstream list(listName);
  if (!list) {
    std::cerr << name << ": " << listName << ": cannot open the list of experiments" << std::endl;
    return kExitInput;
  }
  std::vector<std::pair<int, std::string>> bad;
  const std::vector<BatchExperiment> experiments = readBatchList(list, bad);
  if (list.bad()) {
    std::cerr << name << ": " << listName << ": cannot read the list of experiments" << std::endl;
    return kExitInput;
  }
  for (const auto& [line, problem] : bad) {
    std::cout << line << "\tfailed\t" << problem << std::endl;
    std::cerr << name << ": " << listName << ":" << line << ": " << problem << std::endl;
  }
  const int failed = runBatch(experiments, jobs, ex().TPL_COMPARE, name + ": " + listName,
                              std::cout, std::cerr, bufferSeed);
  return failed == 0 && bad.empty() ? kExitOk : kExitInput;
}

}  // namespace rknn
