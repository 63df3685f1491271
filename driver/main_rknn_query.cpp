// rknn_query: the query program with TPL's pruning-rule comparison counted and reported.
#include "driver/program.h"
#include "run/experiment.h"

int main(int argc, char** argv) {
  ex().TPL_COMPARE = true;
  return runQueryProgram(argc, argv);
}
