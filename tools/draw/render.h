// A captured query as an SVG document: the plot of the window around q on the left, the legend on
// the right.
#pragma once

#include <string>
#include <vector>

#include "tools/draw/query_capture.h"

namespace rknn::draw {

// zoom >= 1: the window's side is 1 / zoom. `dataLines` describe the data sets in the legend.
std::string renderPicture(const QueryPicture& picture, double zoom,
                          const std::vector<std::string>& dataLines);

}  // namespace rknn::draw
