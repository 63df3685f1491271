// One query run by its algorithm's own driver, with the state the algorithm computed for it copied
// out of the query record just before the driver empties it: the picture is drawn from the
// algorithm's own results, never from a second computation.
#pragma once

#include <string>
#include <vector>

#include "driver/registry.h"
#include "geometry/conic_tests.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"

namespace rknn::draw {

// The layer of a picture: the family state it shows (the registry row's drawing layer).
using Family = DrawLayer;

// The drawing layer of algorithm `algo`; false for a number outside the registry.
bool familyOf(int algo, Family* family);
// "SIX", "TPL", "FINCH", "InfZone", "SLICE", "RdNN", "Voronoi", "CSD".
const char* familyName(Family family);

// One SIX sector or SLICE partition: directions [fromDegrees, toDegrees] seen from q.
struct Sector {
  double fromDegrees = 0;
  double toDegrees = 0;
  bool bounded = false;      // SIX: the sector has found its k nearest facilities
  double squaredBound = 0;   // the final bound, a squared distance from q
  std::vector<CPoint> significant;  // SLICE: the significant facilities (reflections left out)
  int reflections = 0;              // SLICE: significant reflections of q (outside the square)
};

// A TPL filter facility and its bisector with q, a*x + b*y = c.
struct FilterFacility {
  int id = 0;
  CPoint loc;
  double a = 0, b = 0, c = 0;
};

// RdNN: a disk that contains q, around an answer, of its precomputed radius.
struct Disk {
  CPoint centre;
  double squaredRadius = 0;
};

// ---- CSD-RkNN ----
// A searched candidate, a focus: its conic with q as the other focus, an ellipse of major axis
// `radius` around a positive one, the branch of the hyperbola of distance difference `radius`
// around a negative one.
struct ConicFocus {
  CPoint p;
  double radius = 0;  // +inf: fewer than k facilities
  bool positive = false;
};
// A candidate and how the verification settled it.
struct SettledCandidate {
  CPoint at;
  conic::Settled how = conic::Settled::Searched;
  bool answer = false;
};
// ---- end of CSD-RkNN ----

// The counts of the query, as the report would count them for a run of this one query.
struct QueryCounts {
  int pruneReads = 0;   // PRUNE_PHASE_IO (the bounds mode: its lower bound)
  int refineReads = 0;  // REFINE_PHASE_IO
  int verifyReads = 0;  // VERIFY_PHASE_IO
  int influenceObjects = 0;  // num_infObj
  double candidates = 0;     // UCandidates
  int nodeEntries = 0;       // EntryPrune_Node_Facility
  int pointEntries = 0;      // EntryPrune_Point_Facility
  int answers = 0;           // size of rknnSet
};

struct QueryPicture {
  int algo = 0;
  Family family = Family::InfZone;
  std::string algorithmName;  // the result prefix without its folder, e.g. "InfZone_BRNN"
  bool monochromatic = false;
  bool boundsMode = false;    // the lower-bound mode: its pruning count is the lower bound
  int k = 0;                  // k as given (the monochromatic drivers run with k + 1)
  int query = 0;
  CPoint q;

  std::vector<CPoint> facilities;
  std::vector<CPoint> users;  // empty for the monochromatic forms, which never look at users
  std::vector<CPoint> answers;

  std::vector<CPoint> zonePolygon;  // InfZone: the polygon's vertices in angle order
  std::vector<CPoint> hull;         // FINCH: the SR ring
  std::vector<Sector> sectors;      // SIX, SLICE
  std::vector<FilterFacility> filters;  // TPL
  std::vector<Disk> disks;              // RdNN
  // Voronoi: the Delaunay edges between sites its filter popped (the Voronoi neighbourhood it
  // expanded from q), the candidates it verified, and its six sectors with their final bounds.
  std::vector<std::pair<CPoint, CPoint>> delaunayEdges;
  std::vector<CPoint> candidates;
  int sitesPopped = 0;

  // ---- CSD-RkNN ----
  double knnDiskRadius = 0;  // q's kNN disk: half q's k-th nearest facility distance
  std::vector<ConicFocus> foci;
  std::vector<SettledCandidate> settled;
  // ---- end of CSD-RkNN ----

  // Facility-tree nodes the pruning phase read, and node entries it discarded unread (RdNN: the
  // nodes of the tree it descends, the user tree in the bichromatic form).
  std::vector<CRectangle> readNodes;
  std::vector<CRectangle> prunedNodes;
  std::vector<CRectangle> boundNodes;   // the bounds mode: nodes its lower bound counts

  QueryCounts counts;
};

// Runs query q (1..numQ) of algoNum on the loaded run (trees, tables and parameters set as the
// query program sets them) and returns what it computed. The counters start from zero for it.
// `k` is the k as given on the command line.
QueryPicture captureQuery(int q, int givenK);

}  // namespace rknn::draw
