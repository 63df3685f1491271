// The refinement's walk of the user tree, the same in every algorithm that prunes users region by
// region: depth-first from the root, a node's last entry taken first; every entry taken counted
// as examined; every node kept read (user-tree reads go past the simulated buffer) and its
// entries pushed. The algorithms differ only in which nodes they keep and what they do with a
// user.
#pragma once

#include <vector>

#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"

// The users on top of the walk's stack, which are one leaf's (a leaf's entries are pushed
// together and taken before anything pushed earlier), handed to the caller in the order the walk
// takes them.
class UserRun {
 public:
  explicit UserRun(std::vector<CEntry*>& stack) : stack_(stack) {}
  // The next user of the run, taken from the stack and counted as examined; null at its end.
  CEntry* next() {
    if (stack_.empty() || stack_.back()->m_id >= 0) return nullptr;
    CEntry* user = stack_.back();
    stack_.pop_back();
    ++ex().EntryPrune_Point_User;
    return user;
  }

 private:
  std::vector<CEntry*>& stack_;
};

// Walks Utree with `stack` (whose contents are dropped; a caller may keep its storage from one
// query to the next). keepsNode(CEntry*) says whether a node is read; visitUsers(UserRun&) takes
// each run of users through next() (the users it leaves are taken and counted all the same).
template <class KeepsNode, class VisitsUsers>
void walkUserTreeByRuns(std::vector<CEntry*>& stack, KeepsNode&& keepsNode,
                        VisitsUsers&& visitUsers) {
  CNode* root = ex().Utree->getRoot();
  root->m_mbr->blowHuge();  // the root's rectangle is not stored in the tree file
  stack.assign(1, root);
  while (!stack.empty()) {
    CEntry* entry = stack.back();
    if (entry->m_id < 0) {
      UserRun run(stack);
      visitUsers(run);
      while (run.next() != nullptr) {
      }
      continue;
    }
    stack.pop_back();
    ++ex().EntryPrune_Node_User;
    if (!keepsNode(entry)) continue;
    CNode* node = static_cast<CNode*>(entry);
    node->load();
    ++ex().REFINE_PHASE_IO;
    ++ex().USER_TREE_IO;
    // Pushed in entry order, so the last entry is taken first. Each entry's lines are requested
    // as it is pushed, so that the reads of a node's entries overlap.
    forEachEntry(node, [&](CEntry* child) {
      __builtin_prefetch(&child->m_id);
      __builtin_prefetch(child->m_mbr.get()->m_high);
      stack.push_back(child);
    });
  }
}

// walkUserTreeByRuns with visitUser(CEntry*) called for each user.
template <class KeepsNode, class VisitsUser>
void walkUserTree(std::vector<CEntry*>& stack, KeepsNode&& keepsNode, VisitsUser&& visitUser) {
  walkUserTreeByRuns(stack, keepsNode, [&](UserRun& run) {
    while (CEntry* user = run.next()) visitUser(user);
  });
}
