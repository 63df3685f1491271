// One experiment: parameters, both trees, the query set, the query loop and the report.
#include "driver/program.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include "common/errors.h"
#include "driver/dispatch.h"
#include "driver/params.h"
#include "driver/query_set.h"
#include "driver/report.h"
#include "driver/result_file.h"
#include "driver/tree_loading.h"
#include "index/rtree.h"
#include "run/query_record.h"
#include "run/run_state.h"

namespace {

int runExperiment(const rknn::QueryParams& params) {
  fDist = params.fDist;
  max_Facilities = params.facilities;
  numQ = params.numQ;
  k = params.k;
  pNum = params.pNum;

  const std::string facilityTree = rknn::facilityTreeName(params);
  std::cerr << facilityTree << std::endl;
  Ftree = rknn::openLoadedTree(facilityTree);

  BUFFERSIZE = params.bufferSize;
  algoNum = params.algoNum;
  loadQueries();

  max_cars = params.users;
  const std::string userTree = rknn::userTreeName(params);
  std::cerr << userTree << std::endl;
  std::cerr.flush();

  const std::string ofname = rknn::resultFileName(resultPrefix(algoNum), params);
  std::cerr << ofname << std::endl;

  std::cout << " ASSERT is disabled" << std::endl;

  // Drives the victim choice of the simulated buffer.
  std::srand(static_cast<unsigned>(std::time(nullptr)));

  Utree = rknn::openLoadedTree(userTree);

  tot_util.start();
  for (int q = 1; q <= numQ; ++q) runQueryStep(q);
  tot_util.stop(tot_time);

  std::ostringstream report;
  printStats(report);
  const std::string failure = rknn::writeFileAtomically(ofname, report.str());
  printStats(std::cout);

  Ftree.reset();
  Utree.reset();
  if (!failure.empty()) {
    std::cerr << "warning: result file " << ofname << " not written: " << failure << std::endl;
    return rknn::kExitInput;
  }
  return rknn::kExitOk;
}

std::string programName(const char* argv0) {
  const std::string path = argv0 != nullptr ? argv0 : "rknn_query";
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int runQueryProgram(int argc, char** argv) {
  if (argc != rknn::kParameterCount + 1) {
    std::cerr << rknn::usageText() << std::endl;
    return rknn::kExitUsage;
  }
  const std::string name = programName(argv[0]);
  try {
    const rknn::QueryParams params = rknn::parseParams(argc, argv);
    rknn::validateParams(params);
    return runExperiment(params);
  } catch (const rknn::UsageError& e) {
    std::cout.flush();
    std::cerr << name << ": " << e.what() << std::endl;
    return rknn::kExitUsage;
  } catch (const rknn::InputError& e) {
    std::cout.flush();
    std::cerr << name << ": " << e.what() << std::endl;
    return rknn::kExitInput;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << name << ": out of memory (is parameter 1 or 4 far too large?)" << std::endl;
    return rknn::kExitInput;
  }
}
