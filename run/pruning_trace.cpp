// The recording halves of the query observer's hooks: copies of the rectangles, so that the trace
// does not depend on the tree outliving it.
#include "run/pruning_trace.h"

#include "index/node.h"

void recordNodeRead(const CEntry* node) { ex().pruningTrace->readNodes.push_back(*node->m_mbr); }

void recordEntryPruned(const CEntry* entry) {
  if (entry->m_id >= 0) ex().pruningTrace->prunedNodes.push_back(*entry->m_mbr);
}

void recordBoundNode(const CEntry* node) { ex().pruningTrace->boundNodes.push_back(*node->m_mbr); }

void recordQueryReady(int q) {
  if (ex().pruningTrace->recordReady) ex().pruningTrace->recordReady(q);
}
