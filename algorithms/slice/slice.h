// SLICE: the plane around q is cut into pNum equal angular partitions. In each partition the k-th
// smallest upper arc of the facilities bounds where answers can lie, and the facilities whose lower
// arc comes within that bound are kept, so candidates are verified without reading Ftree again.
#pragma once

#include <iosfwd>

#include "geometry/conic_tests.h"
#include "run/experiment.h"

class CPoint;
class CRectangle;
struct queryInfo;

// What SLICE keeps in the experiment.
struct SliceRunState {
  bool isInitSLICE = false;       // the partitions of the current query are being initialised
  bool isSLICE = false;           // a SLICE query is running
  int num_of_points_minList = 0;  // significant facility-partition pairs over the run
  rknn::conic::Counters conic;    // the conic verification (rows 27 and 28) over the run
};
inline SliceRunState& sliceRun() { return ex().state<SliceRunState>(); }

// Per-query drivers of algorithm 5 (answers are facilities) and 10 (answers are users of Utree);
// n is the number of partitions (the dispatch table passes pNum). Each fills
// queryTable[qid]->rknnSet and ends with resetQuery(qid). conic: the candidates are verified by
// the conic tests and k-th nearest searches instead (rows 27 and 28, slice_conic.h); the
// filtering, its counters and the candidates are SLICE's.
void SLICE_MONO(int qid, int n, bool conic = false);
void SLICE_BRNN(int qid, int n, bool conic = false);
// The report group of the conic verification's counters (rows 27 and 28).
void printSliceConicReport(std::ostream& out);
// What a SLICE query leaves in its record for resetQuery to release: in the monochromatic form
// the facility map only borrows the partitions' points.
void releaseSliceMonoRecord(queryInfo& record);
void releaseSliceBichromaticRecord(queryInfo& record);

// ---- Partitions and filtering -----------------------------------------------------------------

// Sets cornerDist and the single initial bound of every partition: the squared distance of the
// farthest point of the unit square inside it.
void initQuerySLICE(int qid);
// Smallest and largest angle (degrees) between the direction q->f and the directions of partition
// i; getMinAngle is 0 for f's own partition.
double getMinAngle(CPoint* f, int i, int qid);
double getMaxAnge(CPoint* f, int i, int qid);
// Offers facility fid at f (borrowed) to every partition it can affect.
void updateZone(CPoint* f, int qid, int fid);
// Offers f's squared lower and upper arc to partition i.
void updateArc(double lower, double upper, int i, int qid, CPoint* f, int fid);
// True when r, whose angular interval is [x, y] and whose closest point to q lies at angle a, may
// hold a facility that affects partition i.
bool affectPartitions(CRectangle* r, int qid, int i, double a, double x, double y);
// True when the facility-tree entry (identifier id, rectangle r) cannot affect any partition.
bool FacilityPruned(CRectangle* r, int qid, int id);
// The filtering phase: best-first over Ftree; leaves every partition's final arcBound, kthDist
// and sorted minList.
void SLICE_filtering(int qid);
// Sorts every minList by lower arc (stable) and sets kthDist and minKthDist.
void updateMinList(int qid);
// True when r comes within partition i's final bound; a is the angle of r's closest point to q.
bool liesInPartition(CRectangle* r, int qid, int i, double a);

// ---- Verification -----------------------------------------------------------------------------

// True when p is an answer of query qid (p within its partition's bound).
bool isRkNN(CPoint* p, int qid);
// True when no user in the user-tree entry (identifier id, rectangle r) can be an answer.
bool UserFiltering(CRectangle* r, int qid, int id);
// Verifies the facility candidates of facilityMap and releases the significant facilities.
void SLICE_MONO_Verification(int qid);
// Walks Utree depth-first, prunes, verifies the user candidates.
void SLICE_BRNN_Verification(int qid);

// The partition of a direction seen from q (degrees): trunc(angle / angle_range). A direction of
// exactly 360, which the angle computation can round to, belongs to the last partition.
int slicePartitionOf(double angle);
