// Segment-crossing predicates on which the overlap of a rectangle with a zone polygon rests.
// Crossings are proper and strict: touching ends and axis-parallel segments never count.
#pragma once

class CPoint;

// Whether segment ab properly crosses an edge of query qID's polygon (last vertex to first
// closes the ring).
bool edgeIntersectsInfZone(CPoint* a, CPoint* b, int qID);

// Whether segments ab and cd cross at a point strictly inside both.
bool edgesIntersect2(CPoint* a, CPoint* b, CPoint* c, CPoint* d);

// Whether I, a point on the line through a and b, lies inside the unit square and strictly
// between a and b on both axes (at least 1e-15 from either end on each axis).
bool intersectionExists2(CPoint* I, CPoint* a, CPoint* b);
