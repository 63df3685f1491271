// Emptying a query record of its working data after its query, per algorithm number.
#include "run/query_record.h"

#include <map>

#include "run/experiment.h"
#include "run/pruning_trace.h"

namespace {

void deleteMapPoints(std::map<int, CPoint*>& map) {
  for (auto& [id, point] : map) delete point;
  map.clear();
}

}  // namespace

void resetQuery(int q) {
  traceQueryReady(q);
  queryInfo& r = *ex().queryTable[q];
  r.infList.clear();
  switch (ex().algoNum) {
    case 4:
    case 9:  // InfZone
      deleteMapPoints(r.facilityMap);
      r.extremePoints.clear();
      r.extremePoints.shrink_to_fit();
      // The polygon is rebuilt many times while the zone grows; its storage (over a kilobyte per
      // query) would otherwise stay with every record until the end of the run.
      r.polygon.clear();
      r.polygon.shrink_to_fit();
      r.hullPoints.clear();
      r.vertexList.clear();
      break;
    case 2:
    case 7:  // FINCH
      deleteMapPoints(r.facilityMap);
      // polygon and hullPoints only borrow from hullVertices, which releases the hull's records
      // (and their points) once.
      r.polygon.clear();
      r.polygon.shrink_to_fit();
      r.hullPoints.clear();
      r.hullVertices.clear();
      r.hullVertices.shrink_to_fit();
      r.extremePoints.clear();
      r.prunedPoints.clear();
      r.vertexList.clear();
      break;
    case 3:
    case 8:
    case 12:
    case 14:
    case 15:
    case 16:  // TPL: every variant creates candidates, so every variant releases them.
      r.tplCands.clear();
      break;
    case 1:
    case 5:
    case 6:
    case 10:  // SIX and SLICE
      if (ex().algoNum == 5) {
        // Monochromatic SLICE keeps the facility points in the partitions' minObjects; the map
        // only borrows them.
        r.facilityMap.clear();
      } else {
        deleteMapPoints(r.facilityMap);
      }
      // Each partition owns its minObjects, and the vector owns the partitions.
      r.partitions.clear();
      r.partitions.shrink_to_fit();
      break;
    default:
      break;
  }
}
