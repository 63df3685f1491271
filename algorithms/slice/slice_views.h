// The two stores SLICE's steps work on. RecordView is the query record itself, with its partition
// records (a set of upper arcs, a list of owned significant facilities), which the public
// operations, the tests and the drawing tool's trace read. SliceState is the driver's compact
// working state: sorted arrays and plain values whose storage stays from one query to the next, so
// that a query allocates nothing. Both give the steps the same values in the same order; the steps
// themselves are written once, in slice_engine.h, against either.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "geometry/point.h"
#include "index/entry_heap.h"
#include "run/query_record.h"

class CEntry;

namespace slice_detail {

// Sorts [first, last) by ascending lower arc, stably: facilities with equal lower arcs keep their
// arrival order.
template <class It, class Less>
void stableByLowerArc(It first, It last, Less less) {
  // Insertion sort for the short lists of a partition (a few dozen entries), which needs no
  // buffer; std::stable_sort, which allocates one, for long lists.
  constexpr std::ptrdiff_t kShort = 48;
  if (last - first > kShort) {
    std::stable_sort(first, last, less);
    return;
  }
  for (It i = first; i != last; ++i) {
    if (i == first || !less(*i, *std::prev(i))) continue;
    auto moving = std::move(*i);
    It j = i;
    do {
      *j = std::move(*std::prev(j));
      --j;
    } while (j != first && less(moving, *std::prev(j)));
    *j = std::move(moving);
  }
}

// ---- The query record -------------------------------------------------------------------------

struct RecordView {
  using Partition = partitionInfo;
  using Significant = std::unique_ptr<minObject>;

  queryInfo& record;

  CPoint* q() const { return record.loc.get(); }
  int partitionCount() const { return static_cast<int>(record.partitions.size()); }
  Partition& partition(int i) const { return record.partitions[i]; }
  double& maxBound() const { return record.maxBound; }
  double& minBound() const { return record.minBound; }
  double& minKthDist() const { return record.minKthDist; }

  // Upper arcs: distinct values, the largest is the partition's bound.
  static double largestArc(const Partition& p) { return *p.upperArcs.rbegin(); }
  static bool noArcs(const Partition& p) { return p.upperArcs.empty(); }
  static std::size_t arcCount(const Partition& p) { return p.upperArcs.size(); }
  static void clearArcs(Partition& p) { p.upperArcs.clear(); }
  static void dropLargestArc(Partition& p) { p.upperArcs.erase(std::prev(p.upperArcs.end())); }
  static void insertArc(Partition& p, double arc) { p.upperArcs.insert(arc); }

  void addSignificant(Partition& p, int fid, double lower, const CPoint& f, bool mono) const {
    auto object = std::make_unique<minObject>();
    object->objID = fid;
    object->lowerArc = lower;
    object->loc = std::make_unique<CPoint>(f);
    if (mono) {
      // Borrowed: the point belongs to the minObject, which outlives the map's use of it.
      record.facilityMap.try_emplace(fid, object->loc.get());
    }
    p.minList.push_back(std::move(object));
  }
  static const std::list<Significant>& significant(const Partition& p) { return p.minList; }
  static double lowerArcOf(const Significant& s) { return s->lowerArc; }
  static const CPoint& locationOf(const Significant& s) { return *s->loc; }
  // The list's nodes are sorted through an array of their positions and relinked in that order,
  // which costs far less than the list's own merge sort and gives the order it would.
  static void sortSignificant(Partition& p) {
    using Iterator = std::list<Significant>::iterator;
    constexpr std::size_t kLocal = 128;
    std::list<Significant>& list = p.minList;
    const std::size_t n = list.size();
    if (n < 2) return;
    Iterator local[kLocal];
    std::vector<Iterator> heap;
    Iterator* order = local;
    if (n > kLocal) {
      heap.resize(n);
      order = heap.data();
    }
    std::size_t i = 0;
    for (Iterator it = list.begin(); it != list.end(); ++it) order[i++] = it;
    std::stable_sort(order, order + n, [](const Iterator& x, const Iterator& y) {
      return (*x)->lowerArc < (*y)->lowerArc;
    });
    // Moving every node to the end in sorted order leaves the list sorted.
    for (i = 0; i < n; ++i) list.splice(list.end(), list, order[i]);
  }
};

// ---- The driver's working state ---------------------------------------------------------------

// The verification reads a significant facility's lower arc and location only.
struct SliceSignificant {
  double lowerArc;
  CPoint loc;
};

struct SlicePartition {
  std::vector<double> upperArcs;  // ascending and distinct, as the record's set holds them
  double largest = 0;             // upperArcs.back() while upperArcs is not empty, read without
                                  // going through the array
  double kthDist = 0;
  double arcBound = 0;
  double cornerDist = 0;
  std::vector<SliceSignificant> minList;
};

struct SliceState {
  CPoint* loc = nullptr;
  std::vector<SlicePartition> partitions;
  double maxBoundValue = 0;
  double minBoundValue = 0;
  double minKthDistValue = 0;
  // Monochromatic: every significant facility with its location, in arrival order.
  std::vector<std::pair<int, CPoint>> facilities;
  // The filtering's best-first heap and the user-tree walk's stack, kept between queries.
  CEntryHeap heap;
  std::vector<CEntry*> stack;

  // Empty partitions for a query at q; the storage of earlier queries is kept.
  void start(CPoint* q, int n, const queryInfo& record) {
    loc = q;
    if (static_cast<int>(partitions.size()) != n) partitions.resize(n);
    for (SlicePartition& p : partitions) {
      p.upperArcs.clear();
      p.minList.clear();
      p.kthDist = 0;
      p.arcBound = 0;
      p.cornerDist = 0;
    }
    // The bounds start from the record's, as the record's own run would.
    maxBoundValue = record.maxBound;
    minBoundValue = record.minBound;
    minKthDistValue = record.minKthDist;
    facilities.clear();
    heap.clear();
    stack.clear();
  }
};

struct StateView {
  using Partition = SlicePartition;
  using Significant = SliceSignificant;

  SliceState& state;

  CPoint* q() const { return state.loc; }
  int partitionCount() const { return static_cast<int>(state.partitions.size()); }
  Partition& partition(int i) const { return state.partitions[i]; }
  double& maxBound() const { return state.maxBoundValue; }
  double& minBound() const { return state.minBoundValue; }
  double& minKthDist() const { return state.minKthDistValue; }

  static double largestArc(const Partition& p) { return p.largest; }
  static bool noArcs(const Partition& p) { return p.upperArcs.empty(); }
  static std::size_t arcCount(const Partition& p) { return p.upperArcs.size(); }
  static void clearArcs(Partition& p) { p.upperArcs.clear(); }
  static void dropLargestArc(Partition& p) {
    p.upperArcs.pop_back();
    if (!p.upperArcs.empty()) p.largest = p.upperArcs.back();
  }
  // A value equivalent to one present (neither less than the other, as std::set decides) is not
  // stored twice.
  static void insertArc(Partition& p, double arc) {
    std::vector<double>& arcs = p.upperArcs;
    const std::size_t at =
        static_cast<std::size_t>(std::lower_bound(arcs.begin(), arcs.end(), arc) - arcs.begin());
    if (at != arcs.size() && !(arc < arcs[at])) return;
    arcs.push_back(arc);
    for (std::size_t j = arcs.size() - 1; j > at; --j) arcs[j] = arcs[j - 1];
    arcs[at] = arc;
    p.largest = arcs.back();
  }

  void addSignificant(Partition& p, int fid, double lower, const CPoint& f, bool mono) const {
    p.minList.push_back(SliceSignificant{lower, f});
    // A facility offered to several partitions arrives once for each, one right after another:
    // it is listed once (the verification keeps the first arrival of an id anyway).
    if (mono && (state.facilities.empty() || state.facilities.back().first != fid)) {
      state.facilities.emplace_back(fid, f);
    }
  }
  static const std::vector<Significant>& significant(const Partition& p) { return p.minList; }
  static double lowerArcOf(const Significant& s) { return s.lowerArc; }
  static const CPoint& locationOf(const Significant& s) { return s.loc; }
  static void sortSignificant(Partition& p) {
    stableByLowerArc(p.minList.begin(), p.minList.end(),
                     [](const Significant& x, const Significant& y) { return x.lowerArc < y.lowerArc; });
  }
};

}  // namespace slice_detail
