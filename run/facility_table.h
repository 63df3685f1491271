// FacilityTable: the location of every facility by id, as the facility tree holds it. A run on a
// million facilities looks up a few of them per query but holds all of them for the whole run, so
// the locations sit in one array instead of an allocation each, which also makes the table cheap
// to fill and to free.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/point.h"

class FacilityTable {
 public:
  // Room for ids 0..largest, none of them present.
  void reset(long largest);
  void clear();
  // Records facility id (0 <= id < size()) at p.
  void set(long id, const CPoint& p);
  // The location of facility id, or null when there is no such facility (ids outside the table
  // included).
  const CPoint* find(long id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= m_points.size() || !m_present[id]) return nullptr;
    return &m_points[id];
  }
  // One more than the largest id there is room for (0 when empty).
  std::size_t size() const { return m_points.size(); }

 private:
  std::vector<CPoint> m_points;
  std::vector<bool> m_present;
};
