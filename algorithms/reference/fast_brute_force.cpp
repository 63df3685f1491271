// The fast reference: a k-d tree over the facilities answers each point's nearest-distance search
// once; a query then needs one distance per candidate.
#include "algorithms/reference/fast_brute_force.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "geometry/constants.h"
#include "geometry/exact_predicates.h"

namespace rknn {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Squared distances, exactly as the quadratic reference computes them (first point minus second).
double squaredDistance(double ax, double ay, double bx, double by) {
  const double dx = ax - bx;
  const double dy = ay - by;
  return dx * dx + dy * dy;
}

// A static k-d tree over the facilities for the search of the smallest squared distances.
//
// The pruning must never skip a facility whose computed distance could enter the result, or the
// answers would differ from the quadratic reference on ties. The bound of a box is computed with
// the same operations as a distance, from the box corner nearest to the point: rounding is
// monotone, so |x - g.x| >= |x - corner| makes fl(x - g.x)^2 >= fl(x - corner)^2, and the sum of
// the two squares keeps the order too. So no facility of a box lies computed-closer than the
// box's bound, without any tolerance.
class FacilityKdTree {
 public:
  explicit FacilityKdTree(const std::vector<PointRecord>& facilities) : m_points(facilities) {
    if (!m_points.empty()) build(0, m_points.size());
  }

  // The `count` smallest squared distances from (x, y) to the facilities whose identifier is not
  // `skipId` (nullptr: none skipped), ascending, padded with +infinity; written to best[0..count).
  void nearest(double x, double y, std::size_t count, const int* skipId, double* best) const {
    Search search{x, y, count, skipId, best, 0};
    if (count > 0 && !m_nodes.empty()) visit(0, search);
    std::sort_heap(best, best + search.size);
    std::fill(best + search.size, best + count, kInfinity);
  }

 private:
  static constexpr std::size_t kLeafSize = 8;

  struct Node {
    double lowX, lowY, highX, highY;
    std::uint32_t begin, end;       // the node's points: m_points[begin, end)
    std::int32_t left = -1, right = -1;  // child nodes; -1 in a leaf
  };

  struct Search {
    double x, y;
    std::size_t count;
    const int* skipId;
    double* best;      // a max-heap of the smallest distances found so far
    std::size_t size;  // entries in the heap
  };

  std::int32_t build(std::size_t begin, std::size_t end) {
    Node node{};
    node.begin = static_cast<std::uint32_t>(begin);
    node.end = static_cast<std::uint32_t>(end);
    node.lowX = node.highX = m_points[begin].x;
    node.lowY = node.highY = m_points[begin].y;
    for (std::size_t i = begin; i < end; ++i) {
      node.lowX = std::min(node.lowX, m_points[i].x);
      node.highX = std::max(node.highX, m_points[i].x);
      node.lowY = std::min(node.lowY, m_points[i].y);
      node.highY = std::max(node.highY, m_points[i].y);
    }
    const auto index = static_cast<std::int32_t>(m_nodes.size());
    m_nodes.push_back(node);
    if (end - begin <= kLeafSize) return index;
    // Split at the median position along the longer side. The split is by position, not value,
    // so many facilities at one location still divide and the build ends.
    const bool alongX = node.highX - node.lowX >= node.highY - node.lowY;
    const std::size_t middle = begin + (end - begin) / 2;
    std::nth_element(m_points.begin() + static_cast<std::ptrdiff_t>(begin),
                     m_points.begin() + static_cast<std::ptrdiff_t>(middle),
                     m_points.begin() + static_cast<std::ptrdiff_t>(end),
                     [alongX](const PointRecord& a, const PointRecord& b) {
                       return alongX ? a.x < b.x : a.y < b.y;
                     });
    const std::int32_t left = build(begin, middle);
    const std::int32_t right = build(middle, end);
    m_nodes[static_cast<std::size_t>(index)].left = left;
    m_nodes[static_cast<std::size_t>(index)].right = right;
    return index;
  }

  static double bound(const Node& node, double x, double y) {
    const double dx = x < node.lowX ? node.lowX - x : (x > node.highX ? x - node.highX : 0.0);
    const double dy = y < node.lowY ? node.lowY - y : (y > node.highY ? y - node.highY : 0.0);
    return dx * dx + dy * dy;
  }

  // Equal distances cannot change which values are the smallest, so a box whose bound reaches
  // the current largest of a full heap holds nothing for it.
  static bool cannotImprove(double nodeBound, const Search& s) {
    return s.size == s.count && nodeBound >= s.best[0];
  }

  void visit(std::int32_t index, Search& s) const {
    const Node& node = m_nodes[static_cast<std::size_t>(index)];
    if (node.left < 0) {
      for (std::uint32_t i = node.begin; i < node.end; ++i) {
        const PointRecord& g = m_points[i];
        if (s.skipId != nullptr && g.id == *s.skipId) continue;
        const double d = squaredDistance(s.x, s.y, g.x, g.y);
        if (s.size < s.count) {
          s.best[s.size++] = d;
          std::push_heap(s.best, s.best + s.size);
        } else if (d < s.best[0]) {
          std::pop_heap(s.best, s.best + s.size);
          s.best[s.size - 1] = d;
          std::push_heap(s.best, s.best + s.size);
        }
      }
      return;
    }
    std::int32_t nearer = node.left, farther = node.right;
    double nearerBound = bound(m_nodes[static_cast<std::size_t>(nearer)], s.x, s.y);
    double fartherBound = bound(m_nodes[static_cast<std::size_t>(farther)], s.x, s.y);
    if (fartherBound < nearerBound) {
      std::swap(nearer, farther);
      std::swap(nearerBound, fartherBound);
    }
    if (!cannotImprove(nearerBound, s)) visit(nearer, s);
    if (!cannotImprove(fartherBound, s)) visit(farther, s);
  }

  std::vector<PointRecord> m_points;  // reordered so that every node's points are contiguous
  std::vector<Node> m_nodes;          // m_nodes[0] is the root
};

// The sign of kth - toQuery when the rounding cannot have changed it (every computed squared
// distance is within a relative 4.1 * 2^-53 of the exact one, plus a few subnormal units, and so
// is the k-th smallest of them); 0 when it could have.
int clearSign(double kth, double toQuery) {
  if (kth == kInfinity) return 1;
  const double bound = (kth + toQuery) * 0x1p-48 + 0x1p-1000;
  if (kth - toQuery > bound) return 1;
  if (toQuery - kth > bound) return -1;
  return 0;
}

}  // namespace

BichromaticBruteForce::BichromaticBruteForce(const std::vector<PointRecord>& facilities,
                                             std::vector<PointRecord> users, int k)
    : m_facilities(facilities), m_users(std::move(users)), m_k(k) {
  if (m_k < 1) return;  // no user has fewer than k closer facilities
  const FacilityKdTree tree(facilities);
  const auto count = static_cast<std::size_t>(m_k);
  std::vector<double> best(count);
  m_kthDistance.reserve(m_users.size());
  for (const PointRecord& u : m_users) {
    tree.nearest(u.x, u.y, count, nullptr, best.data());
    m_kthDistance.push_back(best[count - 1]);
  }
}

std::set<int> BichromaticBruteForce::answers(double qx, double qy) const {
  std::set<int> result;
  if (m_k < 1) return result;
  for (std::size_t i = 0; i < m_users.size(); ++i) {
    const PointRecord& u = m_users[i];
    // Fewer than k facilities strictly closer than q exactly when the k-th is not closer.
    const int sign = clearSign(m_kthDistance[i], squaredDistance(u.x, u.y, qx, qy));
    if (sign > 0) {
      result.insert(u.id);
    } else if (sign == 0) {
      int closer = 0;
      for (const PointRecord& f : m_facilities) {
        if (compareDistance(u.x, u.y, f.x, f.y, qx, qy) < 0 && ++closer >= m_k) break;
      }
      if (closer < m_k) result.insert(u.id);
    }
  }
  return result;
}

MonochromaticBruteForce::MonochromaticBruteForce(std::vector<PointRecord> facilities, int k)
    : m_facilities(std::move(facilities)), m_k(k) {
  if (m_k < 1) return;
  m_byId.reserve(m_facilities.size());
  for (std::size_t i = 0; i < m_facilities.size(); ++i) m_byId.emplace_back(m_facilities[i].id, i);
  std::sort(m_byId.begin(), m_byId.end());
  for (std::size_t i = 0; i < m_byId.size();) {
    std::size_t j = i;
    while (j < m_byId.size() && m_byId[j].first == m_byId[i].first) ++j;
    m_maxSharedId = std::max(m_maxSharedId, static_cast<int>(j - i));
    i = j;
  }

  const FacilityKdTree tree(m_facilities);
  const auto depth = static_cast<std::size_t>(m_k + m_maxSharedId);
  const auto kept = static_cast<std::size_t>(m_maxSharedId) + 1;
  std::vector<double> best(depth);
  m_nearest.reserve(m_facilities.size() * kept);
  for (const PointRecord& f : m_facilities) {
    // A facility is never closer to itself than q: every facility under its identifier is left
    // out, as the quadratic reference does.
    tree.nearest(f.x, f.y, depth, &f.id, best.data());
    m_nearest.insert(m_nearest.end(), best.begin() + (m_k - 1), best.end());
  }
}

std::set<int> MonochromaticBruteForce::answers(double qx, double qy, int queryFacilityId) const {
  std::set<int> result;
  if (m_k < 1) return result;
  const auto own = std::equal_range(
      m_byId.begin(), m_byId.end(), std::make_pair(queryFacilityId, std::size_t{0}),
      [](const std::pair<int, std::size_t>& a, const std::pair<int, std::size_t>& b) {
        return a.first < b.first;
      });
  const auto kept = static_cast<std::size_t>(m_maxSharedId) + 1;
  for (std::size_t i = 0; i < m_facilities.size(); ++i) {
    const PointRecord& f = m_facilities[i];
    if (f.id == queryFacilityId) continue;
    if (std::fabs(f.x - qx) < kSamePointTolerance && std::fabs(f.y - qy) < kSamePointTolerance) {
      continue;  // taken for q itself by every filter step
    }
    // The count leaves out the query's own facilities that are closer than q; with m of them, f
    // has fewer than k other closer facilities when its (k + m)-th nearest is not closer.
    // (Identifier 0 is looked up like any other, as the quadratic reference compares it too.)
    std::size_t ownCloser = 0;
    for (auto it = own.first; it != own.second; ++it) {
      const PointRecord& g = m_facilities[it->second];
      if (compareDistance(f.x, f.y, g.x, g.y, qx, qy) < 0) ++ownCloser;
    }
    const int sign = clearSign(m_nearest[i * kept + ownCloser], squaredDistance(f.x, f.y, qx, qy));
    if (sign > 0) {
      result.insert(f.id);
    } else if (sign == 0) {
      int closer = 0;
      for (const PointRecord& g : m_facilities) {
        if (g.id == f.id || g.id == queryFacilityId) continue;
        if (compareDistance(f.x, f.y, g.x, g.y, qx, qy) < 0 && ++closer >= m_k) break;
      }
      if (closer < m_k) result.insert(f.id);
    }
  }
  return result;
}

}  // namespace rknn
