// The facility table's storage: one array of locations and one bit per id.
#include "run/facility_table.h"

#include "common/check.h"

void FacilityTable::reset(long largest) {
  clear();
  m_points.resize(static_cast<std::size_t>(largest) + 1);
  m_present.resize(static_cast<std::size_t>(largest) + 1, false);
}

void FacilityTable::clear() {
  // Swapped with empty vectors so that a reset run gives the memory back.
  std::vector<CPoint>().swap(m_points);
  std::vector<bool>().swap(m_present);
}

void FacilityTable::set(long id, const CPoint& p) {
  RKNN_CHECK(id >= 0 && static_cast<std::size_t>(id) < m_points.size());
  m_points[id] = p;
  m_present[id] = true;
}
