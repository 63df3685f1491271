// rknn_verify's work: the experiment's set-up through the driver's own steps, the query loop, the
// brute force from the loaded tables, and the per-query comparison.
#include "tools/lib/verify.h"

#include <charconv>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

#include "algorithms/range_count/range_count.h"
#include "algorithms/reference/fast_brute_force.h"
#include "common/errors.h"
#include "driver/dispatch.h"
#include "driver/params.h"
#include "driver/program.h"
#include "driver/tree_loading.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace rknn::tools {

namespace {

// A query that differs is a failed check, reported with the status of a failed run.
constexpr int kExitDiffers = 1;

// The shortest text that reads back as the same double: lattice and border queries show exactly.
std::string shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string idList(const std::vector<int>& ids) {
  std::string text = "{";
  for (size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
  return text + "}";
}

std::string average(double total, int count) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(3) << total / count;
  return text.str();
}

}  // namespace

AnswerDifference compareAnswers(const std::set<int>& got, const std::set<int>& expected) {
  AnswerDifference difference;
  for (int id : expected) {
    if (got.count(id) == 0) difference.missing.push_back(id);
  }
  for (int id : got) {
    if (expected.count(id) == 0) difference.extra.push_back(id);
  }
  return difference;
}

int reportDifferences(const ReferenceAnswers& reference, std::ostream& out) {
  int differing = 0;
  double answers = 0, referenceAnswers = 0;
  for (int q = 1; q <= ex().numQ; ++q) {
    const queryInfo& record = *ex().queryTable[q];
    const std::set<int> expected = reference(q);
    answers += static_cast<double>(record.rknnSet.size());
    referenceAnswers += static_cast<double>(expected.size());
    const AnswerDifference difference = compareAnswers(record.rknnSet, expected);
    if (difference.empty()) continue;
    ++differing;
    out << "query " << q << " at (" << shortest(record.loc->coord[0]) << ", "
        << shortest(record.loc->coord[1]) << "): " << record.rknnSet.size()
        << " answers where brute force finds " << expected.size() << "; missing "
        << idList(difference.missing) << "; extra " << idList(difference.extra) << "\n";
  }
  // The first line is the report's own, so that the two averages stand one above the other.
  out << "Avg number of RkNN:  " << average(answers, ex().numQ) << "\n";
  out << "brute force Avg number of RkNN:  " << average(referenceAnswers, ex().numQ) << "\n";
  out << "rknn_verify: " << differing << " of " << ex().numQ << " queries differ" << std::endl;
  return differing;
}

bool isMonochromaticNumber(int algo) {
  const AlgorithmRow* row = findAlgorithm(algo);
  return row != nullptr && row->kind == AlgorithmKind::Mono;
}

std::vector<PointRecord> facilityRecords() {
  std::vector<PointRecord> records;
  for (size_t id = 1; id < ex().facilityTable.size(); ++id) {
    if (const CPoint* p = ex().facilityTable.find(static_cast<long>(id))) {
      records.push_back({static_cast<int>(id), p->coord[0], p->coord[1]});
    }
  }
  return records;
}

std::vector<PointRecord> userRecords() {
  std::vector<PointRecord> records;
  // The tree is in memory: walking it reads no block and counts nothing.
  std::vector<CNode*> stack{ex().Utree->getRoot()};
  while (!stack.empty()) {
    CNode* node = stack.back();
    stack.pop_back();
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* entry = node->getEntry(i);
      if (node->isLeaf()) {
        records.push_back({static_cast<int>(-entry->m_id), entry->m_mbr->getLow(0),
                           entry->m_mbr->getLow(1)});
      } else {
        stack.push_back(static_cast<CNode*>(entry));
      }
    }
  }
  return records;
}

ReferenceAnswers bruteForceReference(int algo, int kValue) {
  if (isMonochromaticNumber(algo)) {
    auto reference = std::make_shared<MonochromaticBruteForce>(facilityRecords(), kValue);
    return [reference](int q) {
      const CPoint& loc = *ex().queryTable[q]->loc;
      return reference->answers(loc.coord[0], loc.coord[1], queryOwnFacility(q));
    };
  }
  auto reference =
      std::make_shared<BichromaticBruteForce>(facilityRecords(), userRecords(), kValue);
  return [reference](int q) {
    const CPoint& loc = *ex().queryTable[q]->loc;
    return reference->answers(loc.coord[0], loc.coord[1]);
  };
}

const char* verifyUsageHeader() {
  return "rknn_verify: runs the experiment of rknn_query with the same parameters, from the same "
         "folder, and checks every query's answers against brute force.\n";
}

int runVerification(const QueryParams& params) {
  // Checked before anything is loaded: there is nothing to compare for these numbers.
  if (findAlgorithm(params.algoNum) == nullptr) {
    throw UsageError("parameter 10 (Algo) " + params.text(10) +
                     " runs no algorithm: nothing to verify");
  }
  // As in the query program, the user tree loads on a second thread while the facility tree and
  // the queries are made ready, and is taken (its errors reported) where it used to be opened.
  TreeLoadAhead userTreeLoad(userTreeName(params));
  loadFacilitiesAndQueries(params);
  announceUserTree(params);
  seedBufferVictims();
  ex().Utree = userTreeLoad.take();

  for (int q = 1; q <= ex().numQ; ++q) runQueryStep(q);

  // The drivers leave k and algoNum as they found them; the parameters are what counts here.
  const int differing = reportDifferences(bruteForceReference(params.algoNum, params.k), std::cout);
  ex().Ftree.reset();
  ex().Utree.reset();
  return differing == 0 ? kExitOk : kExitDiffers;
}

}  // namespace rknn::tools
