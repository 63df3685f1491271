// FINCH: an RkNN query answered with the convex hull of the influence zone's corner points (the
// SR), rebuilt after every facility the zone takes in. The SR prunes both trees cheaply; every
// candidate it keeps is verified by range count. Algorithm 2 (monochromatic) and 7 (bichromatic).
#pragma once

#include <list>
#include <vector>

class CPoint;
class CRectangle;
struct queryInfo;

// Drivers of one query each; both end with resetQuery(qID).
void FINCH_MONO(int qID);
void FINCH_BRNN(int qID);
// What a FINCH query leaves in its record for resetQuery to release.
void releaseFinchRecord(queryInfo& record);

// Pruning phase: best-first walk of Ftree that feeds the zone engine every facility the SR does
// not rule out, rebuilding the SR after each one. Facility-tree reads go through the buffer.
void FINCH_computeSR(int qID);

// Appends the zone's corner points to out: the vertices within two of k (or, where more than two
// bisectors meet, within as many of k as bisectors pass through them), then the extreme points of
// the other border vertices. The points are borrowed from vertexList.
void shortlistPoints(int qID, std::list<CPoint*>* out);
// Rebuilds query qID's SR (polygon, hullPoints, zoneMBR, maxRadius) as the convex hull of the
// shortlist, by Graham scan; collinear and repeated points, and copies a few ulps apart, are
// dropped. maxRadius also covers every vertex of the zone.
void FINCH_computeConvexHull(int qID);
// Turn of p against the two top points of S (top last): positive for a left turn.
double crossProduct(const std::vector<CPoint*>* S, const CPoint* p);
// Releases the records of query qID's polygon and empties it.
void emptyVPolygon(int qID);

// Whether p is ruled out by the SR: beyond maxRadius or outside zoneMBR (by more than 1e-11), or
// with its midpoint with q outside the SR or on its boundary. An empty SR rules out nothing.
bool liesOutOfSR(CPoint* p, int qID);
// Whether every point of R is ruled out by the SR, and R lies apart from the SR.
bool prunedBySR(CRectangle* R, int qID);
// Whether segment ab properly crosses an edge of the hullPoints ring.
bool edgeIntersectsPolygon2(CPoint* a, CPoint* b, int qID);
// Whether the line through c and d crosses segment ab in its half nearer a (not at a itself).
bool edgesIntersect(CPoint* a, CPoint* b, CPoint* c, CPoint* d);
// The test behind edgesIntersect: I lies in the unit square, between a and b on both axes, at
// least 1e-11 (squared) from a and no farther from a than from b.
bool intersectionExists(CPoint* I, CPoint* a, CPoint* b);

// Refinement phases: verify the candidates the SR keeps and put the answers into rknnSet.
void FINCH_MONO_refinement(int qID);
void FINCH_BRNN_refinement(int qID);
