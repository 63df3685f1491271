// The statistics report, written identically to the result file and to standard output.
#include "driver/report.h"

#include <iomanip>

#include "driver/registry.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace {

// The value keeps its own type, so the stream prints integer counters whole and gives doubles
// three decimals.
template <typename Value>
void line(std::ostream& out, const char* label, Value value) {
  out << label << value << std::endl;
}

}  // namespace

void printStats(std::ostream& out) {
  out << std::fixed << std::setprecision(3);

  // Times are accumulated in milliseconds.
  line(out, "Phase 1 time (Pruning the space using FTree):  ", ex().p1_time / 1000);
  line(out, "Phase 2 time (Refinement using Ftree or UTree and verification of candidates):  ",
       ex().p2_time / 1000);
  line(out, "Verification time (verification of candidates):  ", ex().verify_time / 1000);
  line(out, "Total time:  ", ex().tot_time / 1000);
  out << std::endl;
  // A family's own lines, as a group of their own.
  const rknn::AlgorithmRow* row = rknn::findAlgorithm(ex().algoNum);
  if (row != nullptr && row->reportLines != nullptr) {
    row->reportLines(out);
    out << std::endl;
  }

  line(out, "Prune Phase IO:  ", ex().PRUNE_PHASE_IO);
  line(out, "REFINE Phase IO:  ", ex().REFINE_PHASE_IO);
  line(out, "Verifying Phase IO: ", ex().VERIFY_PHASE_IO);
  line(out, "Buffered IOs in Verifying phase: ", ex().VERIFY_BUFFERED_IO);
  line(out, "Total IO:  ", ex().PRUNE_PHASE_IO + ex().REFINE_PHASE_IO + ex().VERIFY_PHASE_IO);
  line(out, "Total Buffered IO:  ",
       ex().PRUNE_PHASE_IO + ex().REFINE_PHASE_IO + ex().VERIFY_BUFFERED_IO);
  out << std::endl;

  double answers = 0;
  for (int q = 1; q <= ex().numQ; ++q)
    answers += static_cast<double>(ex().queryTable[q]->rknnSet.size());

  // Lines of integer counters use integer division on purpose: the collecting scripts expect
  // whole numbers there, while the answer and candidate averages are fractional.
  line(out, "Avg number of infObj:  ", ex().num_infObj / ex().numQ);
  line(out, "Avg number of RkNN:  ", answers / ex().numQ);
  line(out, "Avg number of Candidates (for BRkNN):  ", ex().UCandidates / ex().numQ);
  line(out, "User Tree IO: ", ex().USER_TREE_IO);
  line(out, "Facility Tree IO: ", ex().FACILITY_TREE_IO);
  line(out, "User + Facility: ", ex().USER_TREE_IO + ex().FACILITY_TREE_IO);
  line(out, "Entry Prune Node Facility: ", ex().EntryPrune_Node_Facility / ex().numQ);
  line(out, "Entry Prune Point Facility: ", ex().EntryPrune_Point_Facility / ex().numQ);
  line(out, "Entry Prune Node User: ", ex().EntryPrune_Node_User / ex().numQ);
  line(out, "Entry Prune Point User: ", ex().EntryPrune_Point_User / ex().numQ);

  if (ex().TPL_COMPARE && ex().algoNum == 8) {
    line(out, "TPL OLD PRUNE NEW NOT NODE: ", ex().TPL_OLD_NEW_NODE);
    line(out, "TPL OLD PRUNE NEW NOT POINT: ", ex().TPL_OLD_NEW_POINT);
    line(out, "TPL NEW PRUNE OLD NOT NODE: ", ex().TPL_NEW_OLD_NODE);
    line(out, "TPL NEW PRUNE OLD NOT POINT: ", ex().TPL_NEW_OLD_POINT);
  }
}
