// The zone engine's working copy of one query's vertices: what every addition reads of each
// vertex, in parallel arrays in vertexList's order. An addition looks at every vertex (its
// distance, counters and class), and through the list that is a list node, a record and a point
// apiece, each its own allocation; here it is a few contiguous arrays. vertexList stays the record
// the rest of the program reads: the engine changes both together, and the table is rebuilt from
// the list whenever it no longer matches it (another query, a list emptied or filled elsewhere).
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "run/query_record.h"

class VertexTable {
 public:
  using Position = std::list<std::unique_ptr<vertex>>::iterator;

  // Whether the table holds query's vertexList as it is.
  bool follows(const queryInfo* query) const;
  // Starts over from query's vertexList.
  void rebuild(queryInfo* query);
  // A record for a new vertex at the end of vertexList, as a fresh vertex with a point: taken
  // from the records the table has seen removed, or allocated when there are none.
  Position create(std::list<std::unique_ptr<vertex>>& vertexList);
  // Appends the vertex at pos (the end of vertexList), located where its record says, its
  // counters counted against the query's first `counted` objects.
  void append(Position pos, const CPoint* q, std::size_t counted);
  // Reads vertex i's location again from its record (after a border snap), with its distance.
  void reload(std::size_t i, const CPoint* q);
  // Removes vertex i from vertexList, keeping its record for create, and takes it from its
  // objects' numVertices. Its slot stays in the table, dead (see kDead), until compactIfSparse.
  void remove(std::size_t i, std::list<std::unique_ptr<vertex>>& vertexList);
  // Removes every vertex whose counter reached k.
  void removeBeaten(int k, std::list<std::unique_ptr<vertex>>& vertexList);
  // When the dead slots are many, drops them, the others keeping their order, and returns true;
  // the classes are then to be set again from slot 0 (classified is 0).
  bool compactIfSparse();
  // Takes every record of vertexList for create; the table then follows no query.
  void takeBack(std::list<std::unique_ptr<vertex>>& vertexList);

  // Slots, the dead among them.
  std::size_t size() const { return records.size(); }

  // Whether a vertex lies on the border of the square, once the engine has looked (and snapped
  // it there: the snap is idempotent, so the answer then stays).
  enum Border : int { kInside = 0, kOnBorder = 1, kNotLookedAt = 2 };

  // Per slot i: the vertex's record and point (null when dead); the point's coordinates (x, y)
  // and squared distance from q; the record's distFromQ (taken before any border snap); reach,
  // how far from q (squared) an object can be and still be closer to the vertex than q or pass
  // through it; its counters (the record's copies are kept equal); and its Border.
  //
  // A dead slot takes part in every pass over the table without effect: its reach is below every
  // distance (nothing is counted against it), its counter far below 0 (it is never beaten nor on
  // the boundary), and it is not on the border.
  std::vector<vertex*> records;
  std::vector<CPoint*> points;
  std::vector<double> x, y, toQ, tie, distFromQ, reach;
  std::vector<int> counter, onBisectors, border;
  // Copies of the records' bisectorsThrough and bisectorsChecked (FINCH's), which its SR reads
  // every addition; whoever changes one changes both.
  std::vector<int> bisectorsThrough;
  std::vector<std::size_t> bisectorsChecked;
  // What deferred counting (ZoneRunState::deferCounting) reads of a vertex, in one record of a
  // cache line: it comes to a vertex at scattered moments, and the parallel arrays would cost a
  // cache miss each. Copies of the arrays' values (counter and onBisectors too), changed with
  // them; besides, how many of the query's objects (the first ones of infList) the counters have
  // been counted against, and the number of objects at which they are to be counted again.
  // Without deferral every vertex is counted at every addition and these are not read.
  struct alignas(64) Deferred {
    double x, y, toQ, tie, reach;
    int counter, onBisectors;
    std::uint32_t synced, dueAt;
    int bisectorsThrough;  // FINCH's count (with srCorners), over the objects before synced
  };
  std::vector<Deferred> deferred;
  // Whether the counting of the current query is deferred, and per number of objects the slots
  // due then (a slot may also stand in an earlier list it has since left: its dueAt says).
  bool deferring = false;
  std::vector<std::vector<std::uint32_t>> dueBuckets;
  // With deferral, whether the table also keeps FINCH's corners (srCornerBits): the vertices its
  // SR takes, counter k - 1 or k - 2, or a counter that the bisectors through the vertex (FINCH's
  // count, within 1e-11) bring to k. Their counters are then kept as those on the boundary are.
  bool srCorners = false;
  std::vector<std::uint64_t> srCornerBits;
  // Deferred counting also leaves for good the vertices no object to come can reach: the objects
  // come nearest first (within kOrderSlack), and an object beyond a vertex's reach changes
  // nothing there. Such a vertex is due never (kNever). Should an object come nearer than that
  // promise, every such vertex is counted at once and none is left again in the query.
  // nearestToCome: the squared distance from q below which no object is to come; freezing: the
  // promise has held so far.
  static constexpr std::uint32_t kNever = UINT32_MAX;
  // The deferred vertices that are due again at every addition: those on the boundary, and those
  // one object short of it. At large k there are thousands of them, scattered over millions of
  // slots, and a due record apiece cost a cache miss per vertex per addition. Here they are
  // counted against each new object as counting every vertex counts it, eight a lane vector,
  // from arrays of their own (copies of their Deferred records' values, vertex hot.slot[h] in
  // place h). Their Deferred records say kHot, and their counters there lag behind these until
  // they are written back (coolHot). Only where heating is on (deferral without FINCH's corners).
  struct HotVertices {
    std::vector<std::uint32_t> slot;
    std::vector<double> x, y, toQ, tie, reach;
    std::vector<int> counter, onBisectors;

    std::size_t size() const { return slot.size(); }
    void push(std::uint32_t i, const Deferred& d);
    // Place h takes the last place's vertex.
    void swapRemove(std::size_t h);
    void clear();
  };
  static constexpr std::uint32_t kHot = UINT32_MAX - 1;
  HotVertices hot;
  bool heating = false;
  // The number of objects the hot vertices are counted against.
  std::uint32_t hotSynced = 0;
  // Every hot vertex back to its Deferred record, counted against hotSynced objects and due at
  // the next (in that list); the hot set is then empty.
  void coolHot();
  // The number of times the slots moved (compacted, or the table rebuilt or handed back).
  std::uint64_t epoch = 0;
  double nearestToCome = 0;
  bool freezing = false;
  // The slots before this one have a Border other than kNotLookedAt (new vertices come last).
  std::size_t bordersKnown = 0;

  // The classes of the vertices that the zone's summaries are made of, a bit per slot in each of
  // three sets: boundary (counter + onBisectors >= k), corner (a boundary vertex with counter k-1
  // or more than two bisectors through it) and border (on the border of the square). The slots
  // before `classified` have theirs for k = classifiedK; classify sets one slot's.
  void classify(std::size_t i, int k);
  // classify for every slot from `from` on, a word of each set at a time.
  void classifyFrom(std::size_t from, int k);
  std::size_t classified = 0;
  int classifiedK = INT_MIN;
  std::vector<std::uint64_t> boundaryBits, cornerBits, borderBits;
  int boundaryCount = 0;  // bits set in boundaryBits

  // The slots the zone's summaries are made of (a boundary or a border bit set), ascending, with
  // what the summaries read of each, copied: they lie scattered over the table, and reading them
  // there cost a cache miss apiece at every addition (thousands at large k). A slot's bits, once
  // set, stay while it lives (its counters only grow, and its border is looked at once), so a slot
  // joins once and leaves when it dies. They hold for the slots before `summarized`; classes set
  // anew, or a point of one of them moved (reload), start the list over.
  struct SummarySlot {
    std::uint32_t slot;
    double distFromQ, x, y;
    CPoint* point;
  };
  std::vector<SummarySlot> summarySlots;
  std::size_t summarized = 0;
  // Whether slot i has a boundary or a border bit.
  bool inSummaries(std::size_t i) const {
    return ((boundaryBits[i / 64] | borderBits[i / 64]) >> (i % 64) & 1) != 0;
  }
  // summarySlots for the classes as they are, every slot classified: the dead leave, and join the
  // slots of `joined` (before summarized, with bits newly set; emptied) and those from summarized
  // on that have bits.
  void updateSummarySlots(std::vector<std::uint32_t>& joined);

  static constexpr int kDead = INT_MIN / 2;

 private:
  // Sets bit i of bits to on; returns whether it was set.
  static bool setBit(std::uint64_t* bits, std::size_t i, bool on);
  // Clears every class bit; classified becomes 0.
  void clearClasses();

  const queryInfo* owner_ = nullptr;
  std::vector<Position> positions_;
  std::vector<SummarySlot> summaryScratch_;  // updateSummarySlots's next list, kept for its storage
  std::size_t dead_ = 0;
  // Records of removed vertices, with their list nodes and points. A query makes and drops
  // hundreds of vertices, three allocations apiece, and malloc's free lists grow long with them.
  std::list<std::unique_ptr<vertex>> spare_;
};

// Inline: the engine classifies a vertex some forty times per addition, in loops of its own.
// Without branches: a vertex's class after an addition is a coin toss for the branch predictor.
inline bool VertexTable::setBit(std::uint64_t* bits, std::size_t i, bool on) {
  std::uint64_t& word = bits[i / 64];
  const unsigned shift = i % 64;
  const bool was = (word >> shift & 1) != 0;
  word = (word & ~(std::uint64_t{1} << shift)) | (std::uint64_t{on} << shift);
  return was;
}

inline void VertexTable::classify(std::size_t i, int k) {
  const int c = counter[i];
  const int b = onBisectors[i];
  const bool boundary = c + b >= k;
  const bool corner = boundary & ((c == k - 1) | (b > 2));
  boundaryCount +=
      static_cast<int>(boundary) - static_cast<int>(setBit(boundaryBits.data(), i, boundary));
  setBit(cornerBits.data(), i, corner);
  setBit(borderBits.data(), i, border[i] == kOnBorder);
  if (srCorners) {
    setBit(srCornerBits.data(), i, (c == k - 1) | (c == k - 2) | (c + bisectorsThrough[i] >= k));
  }
}

inline void VertexTable::classifyFrom(std::size_t from, int k) {
  const std::size_t n = records.size();
  for (std::size_t i = from; i < n;) {
    const std::size_t w = i / 64;
    const std::size_t end = std::min(n, (w + 1) * 64);
    std::uint64_t mask = 0, boundary = 0, corner = 0, onBorder = 0;
    for (; i < end; ++i) {
      const int c = counter[i];
      const int b = onBisectors[i];
      const bool isBoundary = c + b >= k;
      const bool isCorner = isBoundary & ((c == k - 1) | (b > 2));
      const unsigned shift = i % 64;
      mask |= std::uint64_t{1} << shift;
      boundary |= std::uint64_t{isBoundary} << shift;
      corner |= std::uint64_t{isCorner} << shift;
      onBorder |= std::uint64_t{border[i] == kOnBorder} << shift;
    }
    boundaryCount += __builtin_popcountll(boundary) - __builtin_popcountll(boundaryBits[w] & mask);
    boundaryBits[w] = (boundaryBits[w] & ~mask) | boundary;
    cornerBits[w] = (cornerBits[w] & ~mask) | corner;
    borderBits[w] = (borderBits[w] & ~mask) | onBorder;
  }
  if (srCorners) {
    for (std::size_t i = from; i < n; ++i) {
      const int c = counter[i];
      setBit(srCornerBits.data(), i, (c == k - 1) | (c == k - 2) | (c + bisectorsThrough[i] >= k));
    }
  }
}
