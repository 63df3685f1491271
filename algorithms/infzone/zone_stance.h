// Where an object stands against a vertex by squared distances alone: the one decision that every
// counting path of the zone engine makes, scalar or in vector lanes.
#pragma once

#include <cmath>

#include "geometry/constants.h"

// x strictly closer to the vertex than q, or neither strictly closer than the other (x's
// bisector passes through the vertex).
struct DistanceStance {
  bool closer;
  bool through;
};

// Object (xx, xy) against the vertex (vx, vy) at squared distance dQ from q. Each squared distance
// is computed once and the decision made without branches (which side an object falls on is a
// coin toss for the branch predictor); the decisions are those of pliesInSpace both ways, on the
// same values.
// tie is rknn::strictlyCloserTolerance(dQ), for callers that keep it.
inline DistanceStance stanceByDistanceWith(double xx, double xy, double vx, double vy, double dQ,
                                           double tie) {
  const double dx = vx - xx;
  const double dy = vy - xy;
  const double dX = dx * dx + dy * dy;
  const double gap = std::fabs(dX - dQ);
  const bool apart = gap > tie;
  const bool closer = (dQ > dX) & apart;
  const bool farther = (dX > dQ) & apart;
  return {closer, !(closer | farther)};
}

inline DistanceStance stanceByDistanceOnly(double xx, double xy, double vx, double vy,
                                           double dQ) {
  return stanceByDistanceWith(xx, xy, vx, vy, dQ, rknn::strictlyCloserTolerance(dQ));
}
