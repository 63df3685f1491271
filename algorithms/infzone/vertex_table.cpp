// The zone engine's parallel arrays of one query's vertices, kept in step with vertexList.
#include "algorithms/infzone/vertex_table.h"

#include <algorithm>
#include <limits>

#include "common/check.h"
#include "geometry/point.h"

// Cheap test: compares the owner, the count of live slots and the last record, not the elements in
// between.
bool VertexTable::follows(const queryInfo* query) const {
  const auto& list = query->vertexList;
  if (owner_ != query || list.size() != records.size() - dead_) return false;
  // Past this line the equal sizes guarantee a live slot, so the backward scan below stops before
  // slot 0 is passed.
  if (list.empty()) return true;
  // The last live slot names the list's last vertex.
  std::size_t last = records.size() - 1;
  while (records[last] == nullptr) --last;
  return records[last] == list.back().get();
}

void VertexTable::rebuild(queryInfo* query) {
  owner_ = query;
  records.clear();
  points.clear();
  x.clear();
  y.clear();
  toQ.clear();
  tie.clear();
  distFromQ.clear();
  reach.clear();
  counter.clear();
  onBisectors.clear();
  border.clear();
  bisectorsThrough.clear();
  bisectorsChecked.clear();
  deferred.clear();
  deferring = false;
  srCorners = false;
  hot.clear();
  heating = false;
  hotSynced = 0;
  ++epoch;
  for (std::vector<std::uint32_t>& bucket : dueBuckets) bucket.clear();
  nearestToCome = 0;
  freezing = false;
  bordersKnown = 0;
  positions_.clear();
  dead_ = 0;
  clearClasses();
  for (auto pos = query->vertexList.begin(); pos != query->vertexList.end(); ++pos) {
    append(pos, query->loc.get(), query->infList.size());
  }
}

VertexTable::Position VertexTable::create(std::list<std::unique_ptr<vertex>>& vertexList) {
  if (spare_.empty()) {
    vertexList.push_back(std::make_unique<vertex>());
    vertexList.back()->loc = std::make_unique<CPoint>();
  } else {
    // The record removed last, still in the cache, rather than the one removed first.
    vertexList.splice(vertexList.end(), spare_, std::prev(spare_.end()));
    vertex* v = vertexList.back().get();
    std::unique_ptr<CPoint> loc = std::move(v->loc);
    *v = vertex();
    v->loc = std::move(loc);
  }
  return std::prev(vertexList.end());
}

void VertexTable::takeBack(std::list<std::unique_ptr<vertex>>& vertexList) {
  spare_.splice(spare_.end(), vertexList);
  owner_ = nullptr;
  deferring = false;
  srCorners = false;
  hot.clear();
  heating = false;
  ++epoch;
}

void VertexTable::append(Position pos, const CPoint* q, std::size_t counted) {
  vertex* v = pos->get();
  positions_.push_back(pos);
  records.push_back(v);
  points.push_back(v->loc.get());
  x.push_back(v->loc->coord[0]);
  y.push_back(v->loc->coord[1]);
  toQ.push_back(v->loc->getDist(q));
  tie.push_back(rknn::strictlyCloserTolerance(toQ.back()));
  distFromQ.push_back(v->distFromQ);
  // Twice the distance is four times the squared distance. distFromQ was computed before a border
  // snap, which moves a vertex by less than 1e-11; the margins cover that and every rounding by
  // orders of magnitude.
  reach.push_back(4 * v->distFromQ * (1 + 1e-12) + 1e-9);
  counter.push_back(v->counter);
  onBisectors.push_back(v->onBisectors);
  border.push_back(kNotLookedAt);
  bisectorsThrough.push_back(v->bisectorsThrough);
  bisectorsChecked.push_back(v->bisectorsChecked);
  deferred.push_back({x.back(), y.back(), toQ.back(), tie.back(), reach.back(), counter.back(),
                      onBisectors.back(), static_cast<std::uint32_t>(counted),
                      static_cast<std::uint32_t>(counted + 1), bisectorsThrough.back()});
  const std::size_t words = (records.size() + 63) / 64;
  if (boundaryBits.size() < words) {
    boundaryBits.resize(words);
    cornerBits.resize(words);
    srCornerBits.resize(words);
    borderBits.resize(words);
  }
}

void VertexTable::reload(std::size_t i, const CPoint* q) {
  if (i < summarized) summarized = 0;  // its copy in summarySlots is out of date
  const CPoint* at = points[i];
  x[i] = at->coord[0];
  y[i] = at->coord[1];
  toQ[i] = at->getDist(q);
  tie[i] = rknn::strictlyCloserTolerance(toQ[i]);
  Deferred& d = deferred[i];
  d.x = x[i];
  d.y = y[i];
  d.toQ = toQ[i];
  d.tie = tie[i];
}

void VertexTable::remove(std::size_t i, std::list<std::unique_ptr<vertex>>& vertexList) {
  vertex* v = records[i];
  v->obj1->numVertices--;
  v->obj2->numVertices--;
  // iList is the vertex's position in vertexList; a failed check below prints its condition with
  // that name, (*iList) being the vertex record.
  auto iList = positions_[i];
  RKNN_CHECK((*iList)->objID1 != (*iList)->objID2);
  RKNN_CHECK((*iList)->objID1!=0);
  RKNN_CHECK((*iList)->objID2!=0);
  spare_.splice(spare_.end(), vertexList, iList);
  records[i] = nullptr;
  points[i] = nullptr;
  reach[i] = -std::numeric_limits<double>::infinity();
  counter[i] = kDead;
  onBisectors[i] = 0;
  border[i] = kInside;
  deferred[i].reach = reach[i];
  deferred[i].counter = kDead;
  deferred[i].onBisectors = 0;
  deferred[i].dueAt = kNever;
  dead_++;
  if (i < classified) classify(i, classifiedK);  // no class at all now
}

// remove leaves the slot where it is, so no index shifts during the loop, and slots already dead
// fail the test through kDead.
void VertexTable::removeBeaten(int k, std::list<std::unique_ptr<vertex>>& vertexList) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (counter[i] >= k) remove(i, vertexList);
  }
}

void VertexTable::clearClasses() {
  for (std::vector<std::uint64_t>* bits :
       {&boundaryBits, &cornerBits, &borderBits, &srCornerBits}) {
    std::fill(bits->begin(), bits->end(), 0);
  }
  boundaryCount = 0;
  classified = 0;
  summarized = 0;
}

void VertexTable::updateSummarySlots(std::vector<std::uint32_t>& joined) {
  const std::size_t n = records.size();
  const auto entry = [this](std::size_t i) {
    return SummarySlot{static_cast<std::uint32_t>(i), distFromQ[i], x[i], y[i], points[i]};
  };
  std::vector<SummarySlot>& merged = summaryScratch_;
  merged.clear();
  std::size_t from = 0;
  if (summarized > 0) {
    std::sort(joined.begin(), joined.end());
    auto j = joined.begin();
    for (const SummarySlot& s : summarySlots) {
      for (; j != joined.end() && *j <= s.slot; ++j) {
        if (*j < s.slot) merged.push_back(entry(*j));
      }
      if (inSummaries(s.slot)) merged.push_back(s);
    }
    for (; j != joined.end(); ++j) merged.push_back(entry(*j));
    from = summarized;
  }
  for (std::size_t w = from / 64; w * 64 < n; ++w) {
    std::uint64_t word = boundaryBits[w] | borderBits[w];
    if (w == from / 64) word &= ~std::uint64_t{0} << (from % 64);
    for (; word != 0; word &= word - 1) {
      const std::size_t i = w * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
      if (i < n) merged.push_back(entry(i));
    }
  }
  summarySlots.swap(merged);
  summarized = n;
  joined.clear();
}

bool VertexTable::compactIfSparse() {
  // Compacting costs a pass over every slot; dead slots cost a little in every pass.
  if (dead_ <= 16 || 4 * dead_ <= records.size()) return false;
  coolHot();  // the hot vertices name slots that are about to move
  std::size_t kept = 0;
  const std::size_t known = bordersKnown;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i] == nullptr) {
      if (i < known) bordersKnown--;
      continue;
    }
    positions_[kept] = positions_[i];
    records[kept] = records[i];
    points[kept] = points[i];
    x[kept] = x[i];
    y[kept] = y[i];
    toQ[kept] = toQ[i];
    tie[kept] = tie[i];
    distFromQ[kept] = distFromQ[i];
    reach[kept] = reach[i];
    counter[kept] = counter[i];
    onBisectors[kept] = onBisectors[i];
    border[kept] = border[i];
    bisectorsThrough[kept] = bisectorsThrough[i];
    bisectorsChecked[kept] = bisectorsChecked[i];
    deferred[kept] = deferred[i];
    ++kept;
  }
  positions_.resize(kept);
  records.resize(kept);
  points.resize(kept);
  x.resize(kept);
  y.resize(kept);
  toQ.resize(kept);
  tie.resize(kept);
  distFromQ.resize(kept);
  reach.resize(kept);
  counter.resize(kept);
  onBisectors.resize(kept);
  border.resize(kept);
  bisectorsThrough.resize(kept);
  bisectorsChecked.resize(kept);
  deferred.resize(kept);
  dead_ = 0;
  clearClasses();
  ++epoch;
  return true;
}

void VertexTable::HotVertices::push(std::uint32_t i, const Deferred& d) {
  slot.push_back(i);
  x.push_back(d.x);
  y.push_back(d.y);
  toQ.push_back(d.toQ);
  tie.push_back(d.tie);
  reach.push_back(d.reach);
  counter.push_back(d.counter);
  onBisectors.push_back(d.onBisectors);
}

void VertexTable::HotVertices::swapRemove(std::size_t h) {
  const std::size_t last = slot.size() - 1;
  slot[h] = slot[last];
  x[h] = x[last];
  y[h] = y[last];
  toQ[h] = toQ[last];
  tie[h] = tie[last];
  reach[h] = reach[last];
  counter[h] = counter[last];
  onBisectors[h] = onBisectors[last];
  slot.pop_back();
  x.pop_back();
  y.pop_back();
  toQ.pop_back();
  tie.pop_back();
  reach.pop_back();
  counter.pop_back();
  onBisectors.pop_back();
}

void VertexTable::HotVertices::clear() {
  slot.clear();
  x.clear();
  y.clear();
  toQ.clear();
  tie.clear();
  reach.clear();
  counter.clear();
  onBisectors.clear();
}

void VertexTable::coolHot() {
  if (hot.size() == 0) return;
  const std::uint32_t due = hotSynced + 1;
  if (dueBuckets.size() <= due) dueBuckets.resize(due + 1);
  for (std::size_t h = 0; h < hot.size(); ++h) {
    RKNN_CHECK(records[hot.slot[h]] != nullptr);  // a hot vertex leaves the set before it dies
    Deferred& d = deferred[hot.slot[h]];
    d.counter = hot.counter[h];
    d.onBisectors = hot.onBisectors[h];
    d.synced = hotSynced;
    d.dueAt = due;
    dueBuckets[due].push_back(hot.slot[h]);
  }
  hot.clear();
}
