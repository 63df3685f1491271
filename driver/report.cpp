// The statistics report, written identically to the result file and to standard output.
#include "driver/report.h"

#include <iomanip>

#include "run/query_record.h"
#include "run/run_state.h"

namespace {

// The value keeps its own type, so the stream prints integer counters whole and gives doubles
// three decimals.
template <typename Value>
void line(std::ostream& out, const char* label, Value value) {
  out << label << value << std::endl;
}

}  // namespace

// Changes none of the run's counters, so runExperiment can call it once for the file and once for
// standard output with the same text. It needs numQ of at least 1, which validateParams enforces,
// because the averages divide by it.
void printStats(std::ostream& out) {
  out << std::fixed << std::setprecision(3);

  // Times are accumulated in milliseconds.
  line(out, "Phase 1 time (Pruning the space using FTree):  ", p1_time / 1000);
  line(out, "Phase 2 time (Refinement using Ftree or UTree and verification of candidates):  ",
       p2_time / 1000);
  line(out, "Verification time (verification of candidates):  ", verify_time / 1000);
  // Measured around the whole query loop in runExperiment, not summed from the phase times above.
  line(out, "Total time:  ", tot_time / 1000);
  out << std::endl;

  line(out, "Prune Phase IO:  ", PRUNE_PHASE_IO);
  line(out, "REFINE Phase IO:  ", REFINE_PHASE_IO);
  line(out, "Verifying Phase IO: ", VERIFY_PHASE_IO);
  line(out, "Buffered IOs in Verifying phase: ", VERIFY_BUFFERED_IO);
  line(out, "Total IO:  ", PRUNE_PHASE_IO + REFINE_PHASE_IO + VERIFY_PHASE_IO);
  // Only the verification term differs from the total above: with 10 prune, 20 refine, 50
  // verifying and 30 buffered reads, the two lines show 80 and 60.
  line(out, "Total Buffered IO:  ", PRUNE_PHASE_IO + REFINE_PHASE_IO + VERIFY_BUFFERED_IO);
  out << std::endl;

  double answers = 0;
  // Queries are numbered from 1; slot 0 of queryTable holds no record and must not be
  // dereferenced.
  for (int q = 1; q <= numQ; ++q) answers += static_cast<double>(queryTable[q]->rknnSet.size());

  // Lines of integer counters use integer division on purpose: the collecting scripts expect
  // whole numbers there, while the answer and candidate averages are fractional.
  line(out, "Avg number of infObj:  ", num_infObj / numQ);
  line(out, "Avg number of RkNN:  ", answers / numQ);
  line(out, "Avg number of Candidates (for BRkNN):  ", UCandidates / numQ);
  line(out, "User Tree IO: ", USER_TREE_IO);
  line(out, "Facility Tree IO: ", FACILITY_TREE_IO);
  line(out, "User + Facility: ", USER_TREE_IO + FACILITY_TREE_IO);
  line(out, "Entry Prune Node Facility: ", EntryPrune_Node_Facility / numQ);
  line(out, "Entry Prune Point Facility: ", EntryPrune_Point_Facility / numQ);
  line(out, "Entry Prune Node User: ", EntryPrune_Node_User / numQ);
  line(out, "Entry Prune Point User: ", EntryPrune_Point_User / numQ);

  // Numbers 15 and 16 also run TPL_BRNN but do not print these lines, which are run totals rather
  // than per-query averages.
  if (TPL_COMPARE && algoNum == 8) {
    line(out, "TPL OLD PRUNE NEW NOT NODE: ", TPL_OLD_NEW_NODE);
    line(out, "TPL OLD PRUNE NEW NOT POINT: ", TPL_OLD_NEW_POINT);
    line(out, "TPL NEW PRUNE OLD NOT NODE: ", TPL_NEW_OLD_NODE);
    line(out, "TPL NEW PRUNE OLD NOT POINT: ", TPL_NEW_OLD_POINT);
  }
}
