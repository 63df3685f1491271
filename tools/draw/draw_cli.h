// The command line of rknn_draw: the query program's eleven parameters, a query number and an
// output file (.svg, or .png through rsvg-convert); the window fits what the algorithm computed,
// or --zoom F frames the region 1/F wide around q.
#pragma once

#include <string>
#include <vector>

namespace rknn::draw {

struct DrawOptions {
  std::vector<std::string> parameters;  // the eleven parameters of the query program, as typed
  std::string queryText;                // the query number, as typed
  std::string output;
  double zoom = 0;  // 0 (kFitWindow): the window that fits what the algorithm computed
  bool png = false;
  bool help = false;
  bool version = false;
};

// The usage text, ending with a line end.
std::string drawUsage();

// Splits the arguments (argv[1..]) into options and the thirteen positional ones; throws
// rknn::UsageError for an unknown option, a bad zoom, a wrong count or an output name that ends
// in neither .svg nor .png.
DrawOptions parseDrawArguments(const std::vector<std::string>& args);

// A whole number in 1..numQ, the text exactly digits; throws rknn::UsageError otherwise.
int parseQueryNumber(const std::string& text, int numQ);

// The whole program; returns the exit status.
int runDraw(int argc, char** argv);

}  // namespace rknn::draw
