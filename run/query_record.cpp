// Emptying a query record of its working data after its query: what is common to every family
// here, the rest by the running algorithm's own release.
#include "run/query_record.h"

#include <map>

#include "run/experiment.h"
#include "run/pruning_trace.h"

void deleteFacilityMapPoints(std::map<int, CPoint*>& map) {
  for (auto& [id, point] : map) delete point;
  map.clear();
}

void resetQuery(int q) {
  traceQueryReady(q);
  queryInfo& r = *ex().queryTable[q];
  r.infList.clear();
  if (ex().releaseRecord != nullptr) ex().releaseRecord(r);
}
