// SIX's sector bookkeeping and sector tests: offering a facility to its sector, and deciding
// whether a rectangle can still hold answers under the current sector bounds.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

#include "algorithms/six/six.h"
#include "common/check.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace {

constexpr double kNoBoundYet = 50000;  // initial maxBound of a record
constexpr double kEqualBound = 1e-11;  // distances closer than this to a bound count as equal

double sectorBound(const partitionInfo& sector) { return *sector.upperArcs.rbegin(); }

// Corner angles reach the prune test rounded to single precision, so a rectangle a hair below a
// sector boundary can be seen at exactly that boundary (60, 120, ..., 360). The sector below the
// boundary is then tested as well: it is where the rectangle really lies. Otherwise a point seen
// at 360 would get the sector index 6, which does not exist, and a point seen at 60 would be tested
// only against sector 1, whose boundary lines it never meets; either would be pruned whatever the
// bounds, and true answers lost.
int firstSectorAt(double angle) {
  int s = static_cast<int>(angle / ex().angle_range);
  if (s > 0 && s * ex().angle_range == angle) --s;
  return std::min(s, ex().pNum - 1);
}

// The last sector ends at 360 inclusive.
int lastSectorAt(double angle) {
  return std::min(static_cast<int>(angle / ex().angle_range), ex().pNum - 1);
}

// A monochromatic candidate, verified in the refinement.
void addSixCandidate(queryInfo& record, const CPoint* p, int fid) {
  auto [slot, inserted] = record.facilityMap.try_emplace(fid, nullptr);
  if (inserted) slot->second = new CPoint(*p);  // owned by the map until resetQuery
  ex().UCandidates += 1;
}

void recomputeBounds(queryInfo& record) {
  RKNN_CHECK(static_cast<int>(record.partitions.size()) >= ex().pNum);
  double largest = 0;
  double smallest = kNoBoundYet;
  for (int i = 0; i < ex().pNum; ++i) {
    const double bound = sectorBound(record.partitions[i]);
    largest = std::max(largest, bound);
    smallest = std::min(smallest, bound);
  }
  record.maxBound = largest;
  record.minBound = smallest;
}

}  // namespace

int sixSectorOf(double a) {
  return std::min(static_cast<int>(a / kSixSectorDegrees), kSixSectors - 1);
}

void updateSixRegion(CPoint* p, int qid, int fid) {
  queryInfo& record = *ex().queryTable[qid];
  CPoint* q = record.loc.get();
  ex().FLAG = false;
  const double a = q->getAngle(p);
  const double d = q->getDist(p);
  RKNN_CHECK(record.partitions.size() == kSixSectors);
  std::set<double>& arcs = record.partitions[sixSectorOf(a)].upperArcs;
  const double e = *arcs.rbegin();
  // Only a facility nearer than the sector's bound by a clear margin tightens it: 1e-11, or a
  // relative 1e-9 where distances are that small (points a few 1e-6 apart), far beyond rounding.
  const double margin = std::min(kEqualBound, 1e-9 * e);
  if (!(e > d && e - d > margin)) {
    // A facility too close to the bound to tell which is nearer leaves the bound alone, yet can
    // be an answer: the monochromatic form verifies it too. One clearly beyond is not, nor one at
    // exactly the bound's distance, which is where a facility sharing a location with the one
    // that set the bound stands (and that one is closer to it than q).
    if (ex().isMono && d != e && !(d > e && d - e > margin)) addSixCandidate(record, p, fid);
    return;
  }

  // The record's bounds must be recomputed when they still hold their initial values, when this
  // sector's bound was the largest or the smallest, or when the bound is about to shrink.
  if (record.maxBound == kNoBoundYet || record.minBound == 0 || e == record.maxBound ||
      e == record.minBound) {
    ex().FLAG = true;
  }
  if (static_cast<int>(arcs.size()) >= ex().k) {
    ex().FLAG = true;
    arcs.erase(std::prev(arcs.end()));
  }
  // A set: a distance already present is not stored twice, so the sector can hold fewer than k
  // values. Its bound is then still the k-th smallest distance counted with repetitions.
  arcs.insert(d);
  if (ex().FLAG) recomputeBounds(record);

  if (ex().isMono) addSixCandidate(record, p, fid);
}

bool checkInPartitions(CRectangle* r, int qid, int i, double a) {
  queryInfo& record = *ex().queryTable[qid];
  CPoint* q = record.loc.get();
  RKNN_CHECK(i >= 0 && i < static_cast<int>(record.partitions.size()));
  const double b = sectorBound(record.partitions[i]);
  const double c = ex().angle_range * i;
  const double m = r->MinDistWithinAngles(q, c, c + ex().angle_range, a);
  return b > m || std::fabs(m - b) < kEqualBound;
}

bool SixRegionPrune(CRectangle* r, int qid) {
  queryInfo& record = *ex().queryTable[qid];
  CPoint* q = record.loc.get();
  if (r->contains(q)) return false;
  // Farther than twice the largest sector radius (the distances are squared).
  if (r->getMinDist(q) > 4 * record.maxBound) return true;

  CPoint* closest = r->getClosestPoint(q);
  const double a = q->getAngle(closest);
  delete closest;
  double lo = 0;
  double hi = 0;
  r->getMaxMinAngle(&lo, &hi, q);

  if (hi - lo > 180) {
    // r straddles the direction 0: it is seen from 0 up to lo and from hi up to 360.
    for (int i = 0; i <= lastSectorAt(lo); ++i) {
      if (checkInPartitions(r, qid, i, a)) return false;
    }
    for (int i = firstSectorAt(hi); i < ex().pNum; ++i) {
      if (checkInPartitions(r, qid, i, a)) return false;
    }
    return true;
  }
  for (int i = firstSectorAt(lo); i <= lastSectorAt(hi); ++i) {
    if (checkInPartitions(r, qid, i, a)) return false;
  }
  return true;
}
