// CSD-RkNN: conic-section verification on the facilities' Voronoi neighbourhood (algorithms 25,
// monochromatic, and 26, bichromatic).
//
// Filter (the prune phase): an expansion from q along Delaunay neighbours in increasing distance
// from q files every popped facility into one of six 60-degree sectors around q; a sector closes
// at k eligible facilities or where the expansion passes the farthest point of the sector inside
// the data's bounding box. A point with k eligible same-sector facilities clearly nearer to q is
// not an answer (the six-region bound); the others are the candidates (facilities popped, in the
// monochromatic form; in the bichromatic form users taken from the user tree within the sectors'
// reach, the refine phase).
//
// Verification, nearest to q first: q's kNN disk and the conic regions of decided points (an
// ellipse around a positive focus, a hyperbola branch around a negative one, both with q as the
// other focus; geometry/conic_tests.h) settle a candidate without a search; a candidate none of
// them settles gets an exact k-th nearest search along the Voronoi neighbours and becomes a focus.
// The foci offered to a monochromatic candidate are those of its decided Delaunay neighbours (a
// neighbour decided by a conic hands on the focus that decided it); a bichromatic candidate has
// no neighbours among the facilities and takes the foci of the decided users around it
// (geometry/conic_verifier.h). Answers are exact: the tests fire only clear of their boundaries,
// and a search's verdict is the exact count where rounding could decide it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "geometry/conic_tests.h"
#include "geometry/point.h"
#include "run/experiment.h"

struct queryInfo;

namespace rknn::csd {

struct DrawnCandidate {
  CPoint at;
  conic::Settled how;
  bool answer;
  int focus;  // the focus that decided it (index into foci), -1 for none
};

// What the last query left for a picture, filled only with a pruning trace attached.
struct Picture {
  CPoint q;
  double r2q = 0;                      // q's kNN disk: radius sqrt(r2q) / 2
  std::vector<conic::Focus> foci;      // the searched candidates
  std::vector<DrawnCandidate> candidates;
  int sitesPopped = 0;  // by the filter
};

struct RunState {
  conic::Counters conic;  // over the run
  // Tests only: nonzero verifies the candidates in an order shuffled with this seed (and the
  // query's number) instead of nearest to q first. Any order is sound, since every decided point
  // is a sound focus; only the share of searches may grow.
  uint32_t shuffleSeed = 0;
  long long sitesPopped = 0;  // facility sites the filter's expansions popped, over the run
  Picture picture;
};
inline RunState& csdRun() { return ex().state<RunState>(); }

}  // namespace rknn::csd

// Per-query drivers; each fills queryTable[q]->rknnSet and ends with resetQuery(q).
void CSD_MONO(int q);
void CSD_BRNN(int q);
void releaseCsdRecord(queryInfo& record);
// The report group of the conic counters.
void printCsdReport(std::ostream& out);
