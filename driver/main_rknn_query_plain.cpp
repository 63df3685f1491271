// rknn_query_plain: the query program without TPL's pruning-rule comparison.
#include "driver/program.h"
#include "run/experiment.h"

int main(int argc, char** argv) {
  ex().TPL_COMPARE = false;
  return runQueryProgram(argc, argv);
}
