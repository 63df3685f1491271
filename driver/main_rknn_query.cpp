// rknn_query: the query program with TPL's pruning-rule comparison counted and reported.
#include "driver/program.h"
#include "run/run_state.h"

int main(int argc, char** argv) {
  TPL_COMPARE = true;
  return runQueryProgram(argc, argv);
}
