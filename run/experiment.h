// Experiment: everything one run of the query program works with, owned by one object: the run
// parameters, both trees and the two tables, the node-read counters, the simulated node buffer
// with the generator of its victims, the phase timers, the query records, and what each algorithm
// family keeps of its own (its switches, its storage kept from one query to the next).
//
// The algorithms reach the experiment of their thread through ex(). A program makes an
// Experiment and binds it to the thread that runs it (ExperimentBinding); several experiments run
// at once on several threads, each bound on its own thread, and may share their trees, which no
// query changes. A thread that binds nothing has an experiment of its own, made on first use,
// which is what the tests set up and reset (resetRunState).
#pragma once

#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "run/buffer_victims.h"
#include "run/facility_table.h"
#include "run/node_buffer.h"
#include "run/timer.h"

class CRTree;
struct PruningTrace;
struct queryInfo;

namespace rknn::detail {

// Storage that a family keeps in the experiment, destroyed with it.
struct StateSlot {
  virtual ~StateSlot() = default;
};
template <class T>
struct TypedStateSlot final : StateSlot {
  T value{};
};

// A new slot number, unique in the process.
int newStateSlot();

// The slot number of family state type T.
template <class T>
int stateSlotOf() {
  static const int slot = newStateSlot();
  return slot;
}

}  // namespace rknn::detail

// The members a reset puts back to their start-up values (all of them). Names and meanings are
// those of the report and of the algorithms that use them.
struct ExperimentFields {
  // ---- Run parameters (from the command line) ------------------------------------------------
  int max_Facilities = 0;  // parameter 1: number of facility slots
  std::string fDist;       // parameter 2: facility distribution ("out", "onlap", ...)
  int numQ = 0;            // parameter 4
  int k = 0;               // parameter 5; monochromatic drivers raise it by one for a query
  int max_cars = 0;        // parameter 6: number of users
  int BUFFERSIZE = 0;      // parameter 9: capacity of the simulated node buffer
  int algoNum = 0;         // parameter 10
  int pNum = 0;            // parameter 11: number of SLICE partitions (6 while SIX runs)

  // The folder the run's relative file names (../RTrees/..., ./query, ../results/...) start from;
  // empty for the working folder. Each experiment of a batch has its own.
  std::string folder;

  // Selects TPL's comparison counting, the result prefix of algorithm 8 and the four extra report
  // lines; on in rknn_query, off in rknn_query_plain.
  bool TPL_COMPARE = false;

  // ---- Trees and tables ----------------------------------------------------------------------
  // Shared with the other experiments of a batch that run on the same files; read only.
  std::shared_ptr<CRTree> Ftree;  // facility tree
  std::shared_ptr<CRTree> Utree;  // user tree
  // facilityTable.find(id) is the location of facility id (null for id 0 and absent ids).
  FacilityTable facilityTable;

  // ---- Node-read and candidate counters (accumulate over the whole run) ----------------------
  int PRUNE_PHASE_IO = 0;
  int REFINE_PHASE_IO = 0;
  int VERIFY_PHASE_IO = 0;
  int VERIFY_BUFFERED_IO = 0;
  int FACILITY_TREE_IO = 0;
  int USER_TREE_IO = 0;
  int EntryPrune_Node_Facility = 0;
  int EntryPrune_Point_Facility = 0;
  int EntryPrune_Node_User = 0;
  int EntryPrune_Point_User = 0;
  int num_infObj = 0;
  double UCandidates = 0;
  int TPL_OLD_NEW_NODE = 0;
  int TPL_OLD_NEW_POINT = 0;
  int TPL_NEW_OLD_NODE = 0;
  int TPL_NEW_OLD_POINT = 0;
  int LOWER_FACILITY_IO = 0;
  int LOWER_USER_IO = 0;

  // ---- Simulated node buffer (emptied before every query) ------------------------------------
  NodeBuffer bufferList;
  BufferVictims bufferVictims;  // chooses the node a full buffer gives up
  // The seed of bufferVictims for the run (--buffer-seed); -1: the clock at the run's start.
  long long bufferSeed = -1;

  // ---- Phase timers; accumulated times are in milliseconds -----------------------------------
  CUtility p1_util, p2_util, verify_util, tot_util;
  double p1_time = 0, p2_time = 0, verify_time = 0, tot_time = 0;

  // ---- Switches and shared values that the families set per query ----------------------------
  bool isMono = false;     // the running algorithm is monochromatic
  double angle_range = 0;  // degrees per partition (SIX, SLICE)
  bool FLAG = false;       // SIX/SLICE: a partition bound may have changed

  // Where the drivers report their progress ("query num 100"); a batch of experiments on several
  // threads sends it elsewhere.
  std::ostream* progress = &std::cout;

  // What releases the working data of the running algorithm's query records (resetQuery calls
  // it); set from the algorithm's registry row before each query, null for none.
  void (*releaseRecord)(queryInfo& record) = nullptr;

  // ---- Observer of one query (run/pruning_trace.h) -------------------------------------------
  // Borrowed; null in every run of the query program. A tool that draws a query attaches its
  // trace for that query and detaches it before the trace goes.
  PruningTrace* pruningTrace = nullptr;

  // ---- What the families keep of their own, by slot number -----------------------------------
  std::vector<std::unique_ptr<rknn::detail::StateSlot>> familySlots;

  // queryTable[q] is the record of query q = 1..numQ (slot 0 unused). Last, so that the records
  // (which only borrow tree entries and kept storage) go first.
  std::vector<std::unique_ptr<queryInfo>> queryTable;
};

class Experiment : public ExperimentFields {
 public:
  Experiment();
  ~Experiment();
  Experiment(const Experiment&) = delete;
  Experiment& operator=(const Experiment&) = delete;

  // Every member back to its start-up value: the records go first, then what the families keep,
  // then the tables, the trees last.
  void reset();

  // The state of type T that a family keeps in this experiment, value-initialised on first use.
  template <class T>
  T& state() {
    return slot<T>(rknn::detail::stateSlotOf<T>());
  }
  // The same for an explicit slot number (KeptStorage's, one per declaration).
  template <class T>
  T& slot(int number) {
    if (static_cast<std::size_t>(number) >= familySlots.size()) {
      familySlots.resize(static_cast<std::size_t>(number) + 1);
    }
    std::unique_ptr<rknn::detail::StateSlot>& s = familySlots[static_cast<std::size_t>(number)];
    if (!s) s = std::make_unique<rknn::detail::TypedStateSlot<T>>();
    return static_cast<rknn::detail::TypedStateSlot<T>&>(*s).value;
  }

 private:
  void release();
};

namespace rknn::detail {
extern thread_local constinit Experiment* boundExperiment;
Experiment& threadOwnExperiment();
}  // namespace rknn::detail

// The experiment bound to this thread, or the thread's own.
inline Experiment& ex() {
  Experiment* bound = rknn::detail::boundExperiment;
  return bound != nullptr ? *bound : rknn::detail::threadOwnExperiment();
}

// Binds an experiment to the current thread for the binding's lifetime (bindings nest: the
// previous one comes back at the end).
class ExperimentBinding {
 public:
  explicit ExperimentBinding(Experiment& experiment) : m_previous(rknn::detail::boundExperiment) {
    rknn::detail::boundExperiment = &experiment;
  }
  ~ExperimentBinding() { rknn::detail::boundExperiment = m_previous; }
  ExperimentBinding(const ExperimentBinding&) = delete;
  ExperimentBinding& operator=(const ExperimentBinding&) = delete;

 private:
  Experiment* m_previous;
};

// Puts the experiment of this thread back to its start-up state, releasing its trees and tables.
inline void resetRunState() { ex().reset(); }
