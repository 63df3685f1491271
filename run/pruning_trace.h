// An observer of one query for tools that show what an algorithm computed (rknn_draw). In a normal
// run no trace is attached (pruningTrace is null) and every hook costs one test of that pointer;
// with a trace, the pruning phases report the facility-tree nodes they read and the node entries
// they discard, and the query record is handed over while it still holds the query's working data.
#pragma once

#include <functional>
#include <vector>

#include "geometry/rectangle.h"
#include "run/experiment.h"

class CEntry;

struct PruningTrace {
  std::vector<CRectangle> readNodes;    // facility-tree nodes the pruning phase loaded
  std::vector<CRectangle> prunedNodes;  // facility-tree node entries it discarded unread
  std::vector<CRectangle> boundNodes;   // bounds mode: the nodes its lower bound counts
  // Called with the query number while its record still holds the working data: before
  // resetQuery empties it, or before a verification releases part of it early. It can be called
  // more than once for a query; the first call sees the most.
  std::function<void(int)> recordReady;
};

// The out-of-line halves of the hooks below.
void recordNodeRead(const CEntry* node);
void recordEntryPruned(const CEntry* entry);
void recordBoundNode(const CEntry* node);
void recordQueryReady(int q);

// A node the pruning phase loads.
inline void traceNodeRead(const CEntry* node) {
  if (ex().pruningTrace != nullptr) recordNodeRead(node);
}
// An entry the pruning phase discards; only node entries are kept.
inline void traceEntryPruned(const CEntry* entry) {
  if (ex().pruningTrace != nullptr) recordEntryPruned(entry);
}
// A node the bounds mode counts into its lower bound.
inline void traceBoundNode(const CEntry* node) {
  if (ex().pruningTrace != nullptr) recordBoundNode(node);
}
// The record of query q is complete and about to lose working data.
inline void traceQueryReady(int q) {
  if (ex().pruningTrace != nullptr) recordQueryReady(q);
}
