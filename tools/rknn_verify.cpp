// rknn_verify: runs the experiment that rknn_query would run with the same eleven parameters and
// checks every query's answers against brute force. Exit 0 when every query agrees.
#include "driver/program.h"
#include "run/experiment.h"
#include "tools/lib/verify.h"

int main(int argc, char** argv) {
  // The answers do not depend on it; it only keeps the TPL variants' counting as in rknn_query.
  ex().TPL_COMPARE = true;
  return rknn::runWithParameters(argc, argv, rknn::tools::verifyUsageHeader(),
                                 rknn::tools::runVerification);
}
