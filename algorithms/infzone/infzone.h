// InfZone: an RkNN query answered from the exact influence zone of q. The facility tree is walked
// best-first and pruned with circles of the growing zone; the answers are the candidates inside
// the zone's polygon, with no verification. Algorithm 4 (monochromatic) and 9 (bichromatic).
#pragma once

#include <memory>
#include <vector>

#include "geometry/point.h"
#include "run/experiment.h"

class CRectangle;
struct queryInfo;

// What InfZone keeps in the experiment.
struct InfZoneRunState {
  // Where INFZONE_BRNN puts the location of every answer, when set (the bounds mode sets it to
  // its own list, and then counts the facility-tree reads itself).
  std::vector<std::unique_ptr<CPoint>>* answerLocations = nullptr;
};
inline InfZoneRunState& infZoneRun() { return ex().state<InfZoneRunState>(); }

// Drivers of one query each; both end with resetQuery(qID), their vertices handed back to the
// zone engine first.
void INFZONE_MONO(int qID);
void INFZONE_BRNN(int qID);

// What an InfZone query leaves in its record for resetQuery to release.
void releaseInfZoneRecord(queryInfo& record);

// Pruning phase: feeds the facilities that can change the zone to the zone engine, nearest first.
void computeInfluenceZone(int qID);
// Whether no facility inside R can change query qID's zone.
bool prunedByCircles(CRectangle* R, int qID);
// Builds query qID's polygon (its boundary vertices sorted by angle from q) from vertexList.
void constructPolygon(int qID);

// Refinement phases: the ids of the candidates inside the zone go into rknnSet.
void INFZONE_MONO_refinement(int qID);
void INFZONE_BRNN_refinement(int qID);

// 0: p lies inside the zone; 1: outside; 2: far outside (beyond maxRadius by more than 1).
int outsideInfZone(CPoint* p, int qID);
// True when R certainly holds no point of the zone.
bool outsideInfZone(CRectangle* R, int qID);
// Whether R and the zone's polygon overlap.
bool overlapsInfZone(CRectangle* R, int qID);
// Whether p lies outside the zone's polygon: beyond the edge that faces it as seen from q.
bool liesOutOfPolygon(CPoint* p, int qID);
