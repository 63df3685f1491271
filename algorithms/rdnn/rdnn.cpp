// RdNN drivers: the precomputation a run needs (loaded, or made and saved), and the descent.
#include "algorithms/rdnn/rdnn.h"

#include <chrono>
#include <cmath>
#include <future>
#include <iomanip>
#include <iostream>

#include "algorithms/range_count/range_count.h"
#include "common/errors.h"
#include "geometry/constants.h"
#include "geometry/exact_predicates.h"
#include "index/heap.h"
#include "index/rtree.h"
#include "run/kept_storage.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"

namespace rknn::rdnn {

void prepare(bool mono, int threads, bool force) {
  Experiment& run = ex();
  RunState& s = rdnnRun();
  if (!force && s.ready && s.mono == mono && s.k == run.k && s.ftree == run.Ftree.get() &&
      s.utree == run.Utree.get()) {
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  s = RunState{};
  s.mono = mono;
  s.k = run.k;
  s.ftree = run.Ftree.get();
  s.utree = run.Utree.get();
  s.file = precomputedFileName(run.Ftree->getFileName(), run.Utree->getFileName(), mono, run.k);

  FileHeader expected;
  expected.mono = mono;
  expected.k = run.k;
  const int workers = threads > 0 ? threads : usableProcessors();
  FlatTree facilities;
  // The two trees are copied and fingerprinted side by side, each on half the processors.
  const int half = mono ? workers : std::max(1, workers / 2);
  auto copyFacilities = [&] {
    facilities = flatten(*run.Ftree, half);
    expected.facilityPrint = fingerprint(facilities, half);
  };
  {
    // Joined (and its exception, if any, rethrown) before anything reads what it made.
    std::future<void> facilityCopy;
    if (!mono && workers > 1) facilityCopy = std::async(std::launch::async, copyFacilities);
    s.tree = flatten(mono ? *run.Ftree : *run.Utree, half);
    expected.userPrint = fingerprint(s.tree, half);
    if (facilityCopy.valid()) facilityCopy.get();
  }
  if (mono) {
    expected.facilityPrint = expected.userPrint;
  } else if (workers == 1) {
    copyFacilities();
  }

  FileHeader found;
  std::string why;
  const LoadResult loaded =
      force ? LoadResult::Missing : loadRadii(s.file, expected, s.tree, &found, &why);
  if (loaded == LoadResult::Loaded) {
    s.stats = found.stats;
  } else {
    if (loaded == LoadResult::Stale) {
      std::cerr << s.file << ": " << why << "; making it anew" << std::endl;
    }
    s.stats = computeRadii(mono ? s.tree : facilities, s.tree, run.k, workers);
    // The whole precomputation: the flat copies and fingerprints as well as the searches.
    s.stats.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    s.madeInThisRun = true;
    expected.stats = s.stats;
    try {
      saveRadii(s.file, expected, s.tree);
    } catch (const InputError& e) {
      // The radii are sound; only their reuse by later runs is lost.
      std::cerr << "warning: " << e.what() << "; the radii are used for this run only" << std::endl;
    }
  }
  // Given back now, so that the time of returning its memory is part of the precomputation's.
  facilities = FlatTree{};
  s.ready = true;
  s.preparedSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Not part of any query: the run's total leaves it out.
  run.tot_util.m_adjust += s.preparedSeconds * 1000;
}

namespace {

void printProgress(int q) {
  if (q % 100 == 0) *ex().progress << "query num " << q << std::endl;
}

// Whether p, whose disk holds q only within rounding, is an answer: q not strictly farther from p
// than its k-th facility. With that facility proven exact, one exact comparison decides; else
// the range count every verifying family uses (fewer than k facilities other than q strictly
// closer to p than q, on the facility tree; the monochromatic count meets p itself, hence k + 1).
bool answerDecidedExactly(const Point& p, const CPoint& query, int q, bool mono, CHeap& scratch) {
  Experiment& run = ex();
  if (p.kth > 0) {
    if (const CPoint* kth = run.facilityTable.find(p.kth)) {
      // q at the k-th facility's very location (q is that facility, the usual case): equally
      // far, so an answer, without the exact evaluation the rounded filter cannot spare a tie.
      if (kth->coord[0] == query.coord[0] && kth->coord[1] == query.coord[1]) return true;
      return compareDistance(p.x, p.y, query.coord[0], query.coord[1], kth->coord[0],
                             kth->coord[1]) <= 0;
    }
  }
  const int k = run.k;
  if (mono) run.k = k + 1;
  CPoint at(p.x, p.y);
  CPoint from(query);
  const bool answer = lessThanKCloser(&at, &from, queryOwnFacility(q), scratch);
  run.k = k;
  return answer;
}

// One descent: a node is read when q may lie in a disk below it (its minimum distance from q is
// within the largest radius below it, up to rounding), a point is an answer when its disk
// contains q (decided exactly where rounding could tell otherwise). One instance per form, so
// that the bichromatic leaf loop carries no test of the monochromatic rule.
template <bool mono>
void descend(int q) {
  static KeptStorage<CHeap> exactScratch;  // the exact decisions' range counts
  Experiment& run = ex();
  RunState& s = rdnnRun();
  queryInfo& record = *run.queryTable[q];
  const double qx = record.loc->coord[0];
  const double qy = record.loc->coord[1];
  PruningTrace* trace = run.pruningTrace;
  if (trace != nullptr) s.circles.clear();
  int& treeReads = mono ? run.FACILITY_TREE_IO : run.USER_TREE_IO;
  int& nodeEntries = mono ? run.EntryPrune_Node_Facility : run.EntryPrune_Node_User;
  int& pointEntries = mono ? run.EntryPrune_Point_Facility : run.EntryPrune_Point_User;
  const Node* nodes = s.tree.nodes.data();
  const Point* points = s.tree.points.data();

  auto read = [&](int32_t index) {
    ++run.REFINE_PHASE_IO;
    ++treeReads;
    if (trace != nullptr) {
      const Node& n = nodes[index];
      const double low[2] = {n.lx, n.ly};
      const double high[2] = {n.hx, n.hy};
      trace->readNodes.emplace_back(low, high);
    }
    s.stack.push_back(index);
  };
  s.stack.clear();
  ++nodeEntries;  // the root, always read
  read(0);
  while (!s.stack.empty()) {
    const Node& n = nodes[s.stack.back()];
    s.stack.pop_back();
    if (n.level == 0) {
      pointEntries += n.count;
      if (!mono) run.UCandidates += n.count;
      for (int32_t i = n.first; i < n.first + n.count; ++i) {
        const Point& p = points[i];
        if (mono && std::fabs(p.x - qx) < kSamePointTolerance &&
            std::fabs(p.y - qy) < kSamePointTolerance) {
          continue;  // q's own facility, or one taken for it
        }
        const double d2 = squaredDistance(p.x, p.y, qx, qy);
        const bool answer = clearlyBelow(d2, p.r2) ||
                            (!clearlyBelow(p.r2, d2) &&
                             answerDecidedExactly(p, *record.loc, q, mono, *exactScratch));
        if (answer) {
          record.rknnSet.insert(p.id);
          if (trace != nullptr) s.circles.push_back({CPoint(p.x, p.y), p.r2});
        }
      }
    } else {
      nodeEntries += n.count;
      for (int32_t c = n.first; c < n.first + n.count; ++c) {
        if (!clearlyBelow(nodes[c].maxR2, minDistance(nodes[c], qx, qy))) {
          read(c);
        } else if (trace != nullptr) {
          const double low[2] = {nodes[c].lx, nodes[c].ly};
          const double high[2] = {nodes[c].hx, nodes[c].hy};
          trace->prunedNodes.emplace_back(low, high);
        }
      }
    }
  }
}

void runQuery(int q, bool mono) {
  printProgress(q);
  prepare(mono);
  ex().p2_util.start();
  if (mono) {
    descend<true>(q);
  } else {
    descend<false>(q);
  }
  ex().p2_util.stop(ex().p2_time);
  traceQueryReady(q);
  resetQuery(q);
}

}  // namespace

}  // namespace rknn::rdnn

void RDNN_MONO(int q) { rknn::rdnn::runQuery(q, true); }
void RDNN_BRNN(int q) { rknn::rdnn::runQuery(q, false); }

void releaseRdnnRecord(queryInfo&) {}

void printRdnnReport(std::ostream& out) {
  // Times in seconds, like the report's other times; the build's figures are those recorded when
  // the precomputation was made, in this run or an earlier one.
  const rknn::rdnn::RunState& s = rknn::rdnn::rdnnRun();
  out << "Precomputation time (k-th nearest distances and RdNN-tree):  " << s.stats.seconds
      << std::endl;
  out << "Precomputation load time (loading or making it in this run):  " << s.preparedSeconds
      << std::endl;
  out << "Precomputation peak memory (MB):  " << static_cast<double>(s.stats.peakBytes) / 1e6
      << std::endl;
  out << "Precomputation IO:  " << s.stats.nodeReads << std::endl;
  out << "Precomputation threads:  " << s.stats.threads << std::endl;
  out << "Precomputation made in this run:  " << (s.madeInThisRun ? 1 : 0) << std::endl;
}
