// SIX: the plane around q is cut into six sectors of 60 degrees; a point of a sector can only be
// an answer if it is not farther from q than the k-th nearest facility of that sector. Pruning
// finds those facilities best-first over Ftree, refinement verifies the survivors by range count.
#pragma once

class CPoint;
class CRectangle;
struct queryInfo;

// The SIX lemma needs sectors of at most 60 degrees: six of them cover the plane.
inline constexpr int kSixSectors = 6;
inline constexpr double kSixSectorDegrees = 60;

// Per-query drivers of algorithm 1 (answers are facilities) and 6 (answers are users of Utree).
// Each fills queryTable[qid]->rknnSet and ends with resetQuery(qid).
void SIX_MONO(int qid);
void SIX_BRNN(int qid);
// What a SIX query leaves in its record for resetQuery to release.
void releaseSixRecord(queryInfo& record);

// Pruning phase: best-first search of Ftree that fills the sector sets of query qid.
void computeSixRegion(int qid);
// Offers facility fid at p (borrowed) to its sector; keeps the k nearest squared distances per
// sector, maxBound/minBound of the record, and in the monochromatic form the candidate copy.
void updateSixRegion(CPoint* p, int qid, int fid);
// True when no point of r can be an answer of query qid under the current sector bounds.
bool SixRegionPrune(CRectangle* r, int qid);
// True when r may hold answers in sector i; a is the angle from q of r's closest point to q.
bool checkInPartitions(CRectangle* r, int qid, int i, double a);

// Refinements: verify the facility candidates of facilityMap, or walk Utree for user candidates.
void SIX_MONO_Refinement(int qid);
void SIX_BRNN_Refinement(int qid);

// Sector of a facility seen from q at angle a (degrees): trunc(a / 60); an angle of exactly 360,
// which the angle computation can round to, belongs to the last sector.
int sixSectorOf(double a);
