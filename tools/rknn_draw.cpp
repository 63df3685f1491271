// rknn_draw: a picture of one query. Runs query QUERY of the chosen algorithm on the experiment
// that rknn_query would run with the same eleven parameters and draws, as SVG or PNG, what the
// algorithm computed for it. `rknn_draw --help` shows the usage.
#include "index/atomic_file.h"
#include "run/experiment.h"
#include "tools/draw/draw_cli.h"

int main(int argc, char** argv) {
  // As in rknn_query: TPL's comparison counting is on there, and the counts should agree.
  ex().TPL_COMPARE = true;
  // A PNG is written by rsvg-convert into the program's temporary file: an interrupt ends the
  // converter before the file goes, or it would write the picture on after the program is gone.
  rknn::setInterruptEndsChildren(true);
  return rknn::draw::runDraw(argc, argv);
}
