// The range count that verifies RkNN candidates: are fewer than k facilities strictly closer to a
// candidate than the query is? Shared by every algorithm family that verifies against Ftree.
#pragma once

#include <set>
#include <utility>
#include <vector>

class CEntry;
class CHeap;
class CPoint;

// True when fewer than `k` facilities of Ftree lie strictly closer to p than q does, facility `qid`
// not counted (qid 0: every facility counts), every "closer" decided exactly on the stored
// coordinates (geometry/exact_predicates.h), for facilities and for the nearest point of each
// node's rectangle alike. Counters as below. p and q are borrowed.
bool lessThanKCloser(const CPoint* p, const CPoint* q, int qid, CHeap& scratch);

// True when fewer than `k` facilities of Ftree (global k, read at every test) lie strictly inside
// the open disk of squared radius r2 around p, facility `qid` not counted (qid 0: every facility
// counts); false as soon as the k-th is found. Best-first over Ftree; every node read adds to
// VERIFY_PHASE_IO, and a read that misses the simulated buffer also to VERIFY_BUFFERED_IO and
// FACILITY_TREE_IO. Widens the root rectangle of Ftree to the whole plane. p is borrowed.
bool lessThanKInRange(CPoint* p, double r2, int qid);
// The same count on a caller's heap, which it empties first: a caller verifying many candidates
// keeps one heap for all of them, so that its slots are allocated once and not again for every
// candidate. The answer and every counter are those of the call above.
bool lessThanKInRange(CPoint* p, double r2, int qid, CHeap& scratch);

// The two counts above in their plain form: every child of a read node is queued, and one that
// cannot be counted is dropped when it comes to the top. The counts above read the same nodes in
// the same order (and fall back on this form where they cannot show it); these are the statement
// to compare them with. Same answers, same counters, same buffer lookups.
bool lessThanKInRangeQueuingEveryChild(CPoint* p, double r2, int qid, CHeap& scratch);
bool lessThanKCloserQueuingEveryChild(const CPoint* p, const CPoint* q, int qid, CHeap& scratch);

// The monochromatic answers decided without any pruning: every facility other than q's own (and
// other than one within 1e-7 of q) that lessThanKCloser accepts goes into `answers`. For a query
// whose pruning could not be trusted.
void verifyEveryFacility(const CPoint* q, int own, std::set<int>& answers, CHeap& scratch);

// The facility to leave out of the range counts of query qid: qid when facility qid is the query
// itself (the default query source makes query i facility i), otherwise 0 (no facility).
int queryOwnFacility(int qid);

// The k-th smallest squared distance from p to the facilities of Ftree, facilities skipA and
// skipB not counted (0: none), each distance rounded as rknn::roundedSquaredDistance rounds it
// (x term first): the exact k-th smallest of those doubles, +inf when fewer than k facilities
// remain. Best-first over Ftree in exact key order (its own heap, `scratch`, emptied first; the
// tree heap's tolerance for equal keys would blur the order), up to the k-th facility. Node reads
// are counted as lessThanKInRange counts them. p is borrowed.
using KthHeap = std::vector<std::pair<double, CEntry*>>;
double kthFacilityDistance(const CPoint* p, int k, int skipA, int skipB, KthHeap& scratch);

// Whether x is an answer of the query at q (fewer than k facilities strictly closer to x than q,
// exactly) given r2x, its kthFacilityDistance with the query's own facility `own` left out, and
// in the monochromatic form (facility x, `mono`) x itself: from the rounded values where they are
// clear of each other by more than rounding can move them, by an exact range count otherwise
// (then *exactCount is set, reading Ftree as lessThanKCloser does). x and q are borrowed.
bool answerByRadius(const CPoint* x, const CPoint* q, double r2x, int k, int own, bool mono,
                    CHeap& scratch, bool* exactCount);
