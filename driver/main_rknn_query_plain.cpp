// rknn_query_plain: the query program without TPL's pruning-rule comparison.
#include "driver/program.h"
#include "run/run_state.h"

int main(int argc, char** argv) {
  TPL_COMPARE = false;
  return runQueryProgram(argc, argv);
}
