// One experiment: parameters, both trees, the query set, the query loop and the report; the set-up
// steps and the command-line frame are shared with rknn_verify, which repeats the same run.
#include "driver/program.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli_options.h"
#include "common/errors.h"
#include "common/version.h"
#include "driver/batch.h"
#include "driver/dispatch.h"
#include "driver/params.h"
#include "driver/query_set.h"
#include "driver/report.h"
#include "driver/result_file.h"
#include "driver/tree_loading.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace rknn {

void setRunParameters(const QueryParams& params) {
  Experiment& run = ex();
  run.fDist = params.fDist;
  run.max_Facilities = params.facilities;
  run.numQ = params.numQ;
  run.k = params.k;
  run.pNum = params.pNum;
  run.BUFFERSIZE = params.bufferSize;
  run.algoNum = params.algoNum;
  run.max_cars = params.users;
}

std::string largeKWarning() {
  const Experiment& run = ex();
  long facilities = 0;
  CNode* root = run.Ftree->getRoot();
  for (long i = 0; i < root->m_numEntries; ++i) facilities += root->getEntry(i)->m_aggCount;
  if (run.k < facilities) return "";
  return "warning: k = " + std::to_string(run.k) + " is at least the number of facilities (" +
         std::to_string(facilities) + "): every point is then an answer";
}

void loadFacilitiesAndQueries(const QueryParams& params) {
  setRunParameters(params);
  const std::string facilityTree = facilityTreeName(params);
  std::cerr << facilityTree << std::endl;
  ex().Ftree = openLoadedTree(facilityTree);
  const std::string warning = largeKWarning();
  if (!warning.empty()) std::cerr << warning << std::endl;
  loadQueries();
}

std::string announceUserTree(const QueryParams& params) {
  const std::string userTree = userTreeName(params);
  std::cerr << userTree << std::endl;
  std::cerr.flush();
  return userTree;
}

void seedBufferVictims() {
  Experiment& run = ex();
  run.bufferVictims.seed(run.bufferSeed >= 0 ? static_cast<unsigned>(run.bufferSeed)
                                             : static_cast<unsigned>(std::time(nullptr)));
}

bool parseBufferSeed(const std::string& text, long long& seed) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long long value = std::stoll(text);
  if (value > 4294967295LL) return false;
  seed = value;
  return true;
}

std::string runQueryLoop() {
  Experiment& run = ex();
  run.tot_util.start();
  for (int q = 1; q <= run.numQ; ++q) runQueryStep(q);
  run.tot_util.stop(run.tot_time);
  std::ostringstream report;
  printStats(report);
  return report.str();
}

}  // namespace rknn

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

// The experiment of a process that ends with it. At large k a zone leaves millions of small
// records in it (a list node, a vertex and a point each), and freeing them one by one took about
// a second after the report was out (k = 1,000); the system takes the address space back at once.
// It stays reachable (a leak checker counts it as memory in use at the end, not as lost), and
// builds with a sanitizer free it, so that their checks still see what a run leaves behind.
class ProcessExperiment {
  // Volatile: the pointer is to stay in memory, where a leak checker finds it.
  static inline Experiment* volatile leftToTheSystem = nullptr;

 public:
  ProcessExperiment() : m_experiment(std::make_unique<Experiment>()) {}
  ~ProcessExperiment() {
    if (!kSanitizedBuild) leftToTheSystem = m_experiment.release();
  }
  ProcessExperiment(const ProcessExperiment&) = delete;
  ProcessExperiment& operator=(const ProcessExperiment&) = delete;
  Experiment& operator*() const { return *m_experiment; }

 private:
  std::unique_ptr<Experiment> m_experiment;
};

int runExperiment(const rknn::QueryParams& params) {
  // The program's one experiment; the comparison switch and the buffer's seed are the program's
  // (set by its main and its options).
  const ProcessExperiment owned;
  Experiment& experiment = *owned;
  experiment.TPL_COMPARE = ex().TPL_COMPARE;
  experiment.bufferSeed = ex().bufferSeed;
  const ExperimentBinding binding(experiment);

  // The user tree loads on a second thread while the facility tree and the queries are made
  // ready; it is taken (and its errors reported) where it used to be opened.
  rknn::TreeLoadAhead userTreeLoad(rknn::userTreeName(params));
  rknn::loadFacilitiesAndQueries(params);
  rknn::announceUserTree(params);

  const std::string ofname = rknn::resultFileName(resultPrefix(ex().algoNum), params);
  std::cerr << ofname << std::endl;

  std::cout << " ASSERT is disabled" << std::endl;

  rknn::seedBufferVictims();

  ex().Utree = userTreeLoad.take();

  const std::string report = rknn::runQueryLoop();
  const std::string failure = rknn::writeFileAtomically(ofname, report);
  printStats(std::cout);

  // A report lost on its way to standard output (a full disk behind `>`) is a failed run.
  const bool reportShown = static_cast<bool>(std::cout.flush());

  ex().Ftree.reset();
  ex().Utree.reset();
  if (!failure.empty()) {
    std::cerr << "warning: result file " << ofname << " not written: " << failure << std::endl;
    return rknn::kExitInput;
  }
  if (!reportShown) {
    std::cerr << "standard output: cannot write the report (the result file " << ofname
              << " is complete)" << std::endl;
    return rknn::kExitInput;
  }
  return rknn::kExitOk;
}

// Before the parameters' list in the usage text of the query programs.
constexpr const char* kQueryUsageHeader =
    "usage: rknn_query [--buffer-seed N] <the 11 parameters>\n"
    "       rknn_query --batch LIST [--jobs N] [--buffer-seed N]\n"
    "       rknn_query --help | --version\n"
    "(rknn_query_plain: the same without the TPL comparison counting)\n";

constexpr const char* kBatchUsage = "usage: rknn_query --batch LIST [--jobs N] [--buffer-seed N]";
constexpr const char* kJobsRefusal = ": --jobs needs a whole number from 1 to 9999";

std::string programName(const char* argv0) {
  const std::string path = argv0 != nullptr ? argv0 : "rknn_query";
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace rknn {

int runWithParameters(int argc, char** argv, const char* usageHeader,
                      int (*body)(const QueryParams&)) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << usageHeader << usageText() << std::endl;
    return kExitOk;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << versionLine(programName(argv[0])) << std::endl;
    return kExitOk;
  }
  if (argc != kParameterCount + 1) {
    std::cerr << usageHeader << usageText() << std::endl;
    return kExitUsage;
  }
  const std::string name = programName(argv[0]);
  try {
    const QueryParams params = parseParams(argc, argv);
    validateParams(params);
    return body(params);
  } catch (const UsageError& e) {
    std::cout.flush();
    std::cerr << name << ": " << e.what() << std::endl;
    return kExitUsage;
  } catch (const InputError& e) {
    std::cout.flush();
    std::cerr << name << ": " << e.what() << std::endl;
    return kExitInput;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << name << ": out of memory (a run's memory grows with parameters 1 (#facilities), "
                         "4 (#queries) and 5 (k): is one of them far too large?)"
              << std::endl;
    return kExitInput;
  }
}

}  // namespace rknn

int runQueryProgram(int argc, char** argv) {
  const std::string name = programName(argc > 0 ? argv[0] : nullptr);
  const std::vector<std::string> args(argc > 1 ? argv + 1 : argv, argv + argc);
  bool wantHelp = false, wantVersion = false;
  // Every value of an option given more than once is checked in turn, and the last counts.
  std::vector<std::string> seeds, lists, jobs;
  CLI::App app;
  rknn::prepareApp(app, nullptr);
  app.add_flag("--help,-h", wantHelp);
  app.add_flag("--version", wantVersion);
  app.add_option("--buffer-seed", seeds)->allow_extra_args(false);
  app.add_option("--batch", lists)->allow_extra_args(false);
  app.add_option("--jobs", jobs)->allow_extra_args(false);
  const std::string seedRefusal = ": --buffer-seed needs a whole number from 0 to 4294967295";
  // The options come before the eleven parameters, which runWithParameters reads as they are.
  std::vector<std::string> parameters;
  try {
    parameters = rknn::parseLeadingOptions(app, args);
  } catch (const rknn::UsageError& e) {
    const std::string what = e.what();
    if (what.rfind("--buffer-seed", 0) == 0) {
      std::cerr << name << seedRefusal << std::endl;
    } else if (what.rfind("--jobs", 0) == 0) {
      std::cerr << "rknn_query" << kJobsRefusal << std::endl;
    } else if (what.rfind("--batch", 0) == 0) {
      std::cerr << kBatchUsage << std::endl;
    } else {
      std::cerr << name << ": " << what << std::endl;
    }
    return rknn::kExitUsage;
  }
  if (wantHelp) {
    // The usage a wrong count prints stays the parameters' list alone: scripts match on it.
    std::cout << kQueryUsageHeader << rknn::usageText() << std::endl;
    return rknn::kExitOk;
  }
  if (wantVersion) {
    std::cout << rknn::versionLine(name) << std::endl;
    return rknn::kExitOk;
  }
  // `--buffer-seed N` fixes the simulated buffer's victims.
  long long bufferSeed = -1;
  for (const std::string& seed : seeds) {
    if (!rknn::parseBufferSeed(seed, bufferSeed)) {
      std::cerr << (lists.empty() ? name : std::string("rknn_query")) << seedRefusal << std::endl;
      return rknn::kExitUsage;
    }
  }
  if (!lists.empty()) {
    if (!parameters.empty()) {
      if (parameters.front().rfind("-", 0) == 0) {
        std::cerr << "rknn_query: unknown option " << parameters.front() << " (" << kBatchUsage
                  << ")" << std::endl;
      } else {
        std::cerr << kBatchUsage << std::endl;
      }
      return rknn::kExitUsage;
    }
    int jobCount = rknn::availableCpus();
    for (const std::string& count : jobs) {
      const bool digits = !count.empty() && count.size() <= 4 &&
                          count.find_first_not_of("0123456789") == std::string::npos;
      if (!digits || std::stoi(count) < 1) {
        std::cerr << "rknn_query" << kJobsRefusal << std::endl;
        return rknn::kExitUsage;
      }
      jobCount = std::stoi(count);
    }
    return rknn::runBatchProgram(lists.back(), jobCount, bufferSeed);
  }
  if (!jobs.empty()) {
    std::cerr << name << ": --jobs goes with --batch (" << kBatchUsage << ")" << std::endl;
    return rknn::kExitUsage;
  }
  ex().bufferSeed = bufferSeed;
  std::vector<std::string> frame = {argc > 0 ? argv[0] : "rknn_query"};
  frame.insert(frame.end(), parameters.begin(), parameters.end());
  std::vector<char*> frameArgv;
  for (std::string& a : frame) frameArgv.push_back(a.data());
  frameArgv.push_back(nullptr);
  return rknn::runWithParameters(static_cast<int>(frame.size()), frameArgv.data(), "",
                                 runExperiment);
}
