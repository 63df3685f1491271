// A captured query as an SVG document: the plot of the window around q on the left, the legend on
// the right.
#pragma once

#include <string>
#include <vector>

#include "tools/draw/query_capture.h"

namespace rknn::draw {

// zoom >= 1: the window around q whose side is 1 / zoom; kFitWindow: the window that fits what the
// algorithm computed (View::fitting). `dataLines` describe the data sets in the legend.
constexpr double kFitWindow = 0;
std::string renderPicture(const QueryPicture& picture, double zoom,
                          const std::vector<std::string>& dataLines);

}  // namespace rknn::draw
