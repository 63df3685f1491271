// The working arrays of the insertion's least-overlap choice, one set per tree being built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Per-call working arrays of findLeastOverlap, kept by the tree being built between calls so that
// the choice allocates nothing once they have grown to the node capacity, and two trees built at
// once never share them. The function does not recurse. The corners are held one array per
// coordinate, so that the overlap test of one grown rectangle against all children runs two
// children per instruction.
struct OverlapScratch {
  std::vector<double> lx, ly, hx, hy;      // the children's rectangles
  std::vector<double> glx, gly, ghx, ghy;  // each grown by the new rectangle
  std::vector<double> area, enlargement;
  struct Candidate {
    double enlargement;
    long position;
  };
  std::vector<Candidate> candidates;
  std::vector<double> candidateKeys;  // enlargements, infinite once taken
  std::vector<uint64_t> hits;         // bit k: the grown rectangle overlaps entry k
  void resize(std::size_t n) {
    // One spare slot so that the paired loops may touch a pair past an odd count.
    for (std::vector<double>* v :
         {&lx, &ly, &hx, &hy, &glx, &gly, &ghx, &ghy, &area, &enlargement}) {
      v->resize(n + 1);
    }
    candidates.resize(n);
    candidateKeys.resize(n + 1);
    hits.resize(n / 64 + 1);
  }
};
