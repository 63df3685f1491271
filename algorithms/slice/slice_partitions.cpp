// SLICE's partition bookkeeping: the per-query initial bounds, the angles between a facility and a
// partition, and offering a facility's arcs to the partitions it can affect.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <set>

#include "algorithms/slice/slice.h"
#include "common/check.h"
#include "geometry/constants.h"
#include "geometry/point.h"
#include "run/query_record.h"
#include "run/run_state.h"

namespace {

constexpr double kNoUpperArc = rknn::kNoBound;  // the bisector never crosses the partition
// A partition that holds no corner of the unit square; larger than any squared distance in it, so
// as a bound it prunes nothing.
constexpr double kNoCorner = 10;

// The squared distance from q, along a direction theta degrees away from q->f, of the bisector of
// q and f, where D is the squared distance |qf|^2.
double arcAt(double D, double theta) {
  const double c = std::cos(theta * rknn::kPi / 180);
  return D / (4 * c * c);
}

// arcAt(D, theta) for one facility, remembering the two most recent angles.
class ArcCache {
 public:
  explicit ArcCache(double D) : D_(D) {}
  double at(double theta) {
    for (int i = 0; i < 2; ++i) {
      if (valid_[i] && theta_[i] == theta) return arc_[i];
    }
    const int slot = next_;
    next_ ^= 1;
    valid_[slot] = true;
    theta_[slot] = theta;
    arc_[slot] = arcAt(D_, theta);
    return arc_[slot];
  }

 private:
  double D_;
  bool valid_[2] = {false, false};
  double theta_[2] = {0, 0};
  double arc_[2] = {0, 0};
  int next_ = 0;
};

// Angle between a direction phi and the direction `boundary`, folded into [0, 180].
double angleBetween(double phi, double boundary) {
  double b = std::fabs(phi - boundary);
  if (b > 180) b = 360 - b;
  return b;
}

double minAngle(double phi, int i) {
  if (slicePartitionOf(phi) == i) return 0;
  return std::min(angleBetween(phi, angle_range * i), angleBetween(phi, angle_range * (i + 1)));
}

double maxAngle(double phi, int i) {
  return std::max(angleBetween(phi, angle_range * i), angleBetween(phi, angle_range * (i + 1)));
}

// Squared distance from q, inside the unit square, to where the ray from q in direction `angle`
// (degrees) leaves the square.
double exitDistance(const CPoint* q, double angle) {
  const double theta = angle * rknn::kPi / 180;
  const double dx = std::cos(theta);
  const double dy = std::sin(theta);
  double t = std::numeric_limits<double>::infinity();
  if (dx > 0) t = std::min(t, (1 - q->coord[0]) / dx);
  if (dx < 0) t = std::min(t, -q->coord[0] / dx);
  if (dy > 0) t = std::min(t, (1 - q->coord[1]) / dy);
  if (dy < 0) t = std::min(t, -q->coord[1] / dy);
  return t * t;
}

double partitionBound(const partitionInfo& partition) { return *partition.upperArcs.rbegin(); }

void recomputeBounds(queryInfo& record) {
  double largest = 0;
  double smallest = kNoUpperArc;
  for (int i = 0; i < pNum; ++i) {
    const double bound = partitionBound(record.partitions[i]);
    largest = std::max(largest, bound);
    smallest = std::min(smallest, bound);
  }
  record.maxBound = largest;
  record.minBound = smallest;
}

}  // namespace

int slicePartitionOf(double angle) {
  return std::min(static_cast<int>(angle / angle_range), pNum - 1);
}

double getMinAngle(CPoint* f, int i, int qid) {
  return minAngle(queryTable[qid]->loc->getAngle(f), i);
}

double getMaxAnge(CPoint* f, int i, int qid) {
  return maxAngle(queryTable[qid]->loc->getAngle(f), i);
}

void updateZone(CPoint* f, int qid, int fid) {
  queryInfo& record = *queryTable[qid];
  CPoint* q = record.loc.get();
  RKNN_CHECK(pNum >= 2 && static_cast<int>(record.partitions.size()) == pNum);
  FLAG = false;
  const double phi = q->getAngle(f);
  const int own = slicePartitionOf(phi);
  const double D = f->getDist(q);

  // Clockwise from f's own partition, as long as the partition comes within 90 degrees of f's
  // direction. With two partitions both neighbours are the same partition, and for f exactly on
  // a boundary the walk would come back to its start: each partition is visited at most once.
  // Each step's far angle is the next step's near one: the arc at an angle is kept for the next
  // step instead of computing its cosine twice (the same value, bit for bit).
  ArcCache arcs(D);
  int n = own;
  double theta1 = minAngle(phi, n);
  double theta2 = theta1 != 0 ? theta1 + angle_range : maxAngle(phi, n);
  int visited = 0;
  while (theta1 < 90 && visited < pNum) {
    const double lower = arcs.at(theta1);
    const double upper = theta2 >= 90 ? kNoUpperArc : arcs.at(theta2);
    updateArc(lower, upper, n, qid, f, fid);
    ++visited;
    n = n == 0 ? pNum - 1 : n - 1;
    theta1 = theta1 == 0 ? minAngle(phi, n) : theta2;
    theta2 = theta1 + angle_range;
  }

  // Counter-clockwise from the neighbour, over the partitions the first walk has not reached.
  n = (own + 1) % pNum;
  theta1 = minAngle(phi, n);
  while (theta1 < 90 && visited < pNum) {
    theta2 = theta1 + angle_range;
    const double lower = arcs.at(theta1);
    const double upper = theta2 >= 90 ? kNoUpperArc : arcs.at(theta2);
    updateArc(lower, upper, n, qid, f, fid);
    ++visited;
    n = (n + 1) % pNum;
    theta1 = theta2;
  }

  if (FLAG) recomputeBounds(record);
}

void updateArc(double lower, double upper, int i, int qid, CPoint* f, int fid) {
  queryInfo& record = *queryTable[qid];
  RKNN_CHECK(i >= 0 && i < static_cast<int>(record.partitions.size()));
  partitionInfo& partition = record.partitions[i];

  if (isInitSLICE) {
    // A reflection of q only cuts the partition off at the side of the square it mirrors. It is
    // never closer than q to a point of the square, so it is never a significant facility.
    if (partition.cornerDist > upper) {
      partition.cornerDist = upper;
      partition.upperArcs.clear();
      partition.upperArcs.insert(upper);
    }
    return;
  }

  // f can only be closer than q to points of the partition that lie outside the unit square.
  if (lower > partition.cornerDist &&
      std::fabs(upper - partition.cornerDist) > rknn::kPruneTolerance) {
    return;
  }

  std::set<double>& arcs = partition.upperArcs;
  const double e = *arcs.rbegin();
  if (e > upper) {
    // The record's bounds must be recomputed while they hold their initial values, or when this
    // partition's bound was the largest or the smallest.
    if (record.maxBound == kNoUpperArc || record.minBound == 0 || e == record.maxBound ||
        e == record.minBound) {
      FLAG = true;
    }
    if (static_cast<int>(arcs.size()) >= k) arcs.erase(std::prev(arcs.end()));
    // A set: an arc already present is not stored twice, which keeps the bound the k-th smallest
    // arc counted with repetitions.
    arcs.insert(upper);
  }

  // Significant: f may be closer than q to some point of the partition within its bound.
  if (isSLICE && *arcs.rbegin() >= lower) {
    auto object = std::make_unique<minObject>();
    object->objID = fid;
    object->lowerArc = lower;
    object->loc = std::make_unique<CPoint>(*f);
    if (isMono) {
      // Borrowed: the point belongs to the minObject, which outlives the map's use of it.
      record.facilityMap.try_emplace(fid, object->loc.get());
    }
    partition.minList.push_back(std::move(object));
    ++num_infObj;
    ++num_of_points_minList;
  }
}

void initQuerySLICE(int qid) {
  queryInfo& record = *queryTable[qid];
  CPoint* q = record.loc.get();
  RKNN_CHECK(pNum >= 2 && static_cast<int>(record.partitions.size()) == pNum);

  const CPoint corners[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  double cornerAngle[4];
  for (int j = 0; j < 4; ++j) cornerAngle[j] = q->getAngle(&corners[j]);
  for (int i = 0; i < pNum; ++i) {
    partitionInfo& partition = record.partitions[i];
    const double c = angle_range * i;
    const double d = angle_range * (i + 1);
    partition.cornerDist = kNoCorner;
    partition.upperArcs.clear();
    // A corner exactly on a boundary belongs to neither neighbour; the reflections bound both.
    double farthest = -1;
    for (int j = 0; j < 4; ++j) {
      if (c < cornerAngle[j] && cornerAngle[j] < d) {
        farthest = std::max(farthest, q->getDist(&corners[j]));
      }
    }
    if (farthest < 0) continue;
    // The farthest point of the square in the partition is a corner inside it or the point where
    // one of its boundary rays leaves the square. When the partition holds a side's perpendicular
    // from q (an axis direction strictly inside it, which needs pNum not a multiple of 4), it can
    // hold two corners, and a boundary ray can reach farther than any corner inside; the bound must
    // cover that point, since the reflections below only ever lower it. Otherwise the exits never
    // pass the corner by more than rounding, and the corner's own distance stays the bound.
    for (double boundary : {c, d}) {
      const double exit = exitDistance(q, boundary);
      if (exit - farthest > rknn::kPruneTolerance) farthest = exit;
    }
    partition.cornerDist = farthest;
    partition.upperArcs.insert(farthest);
  }

  // q mirrored across x = 0, y = 1, x = 1 and y = 0: the bisector of q and each mirror image is
  // that side of the square, so the mirror images cut every partition off at the square's border.
  const CPoint mirrors[4] = {{-q->coord[0], q->coord[1]},
                             {q->coord[0], 2 - q->coord[1]},
                             {2 - q->coord[0], q->coord[1]},
                             {q->coord[0], -q->coord[1]}};
  for (int j = 0; j < 4; ++j) {
    CPoint mirror = mirrors[j];
    // A query on a side is its own mirror image across it: that image has no direction and no
    // bisector, and offering it would give every partition it meets the bound 0.
    if (mirror.getDist(q) == 0) continue;
    updateZone(&mirror, qid, -(j + 1));
  }

  // With q on the border a partition can point wholly out of the square and receive no value. The
  // sentinel bound lets facilities lower it as anywhere else and by itself prunes nothing.
  for (int i = 0; i < pNum; ++i) {
    partitionInfo& partition = record.partitions[i];
    if (partition.upperArcs.empty()) partition.upperArcs.insert(partition.cornerDist);
  }
}
