// Running the registered algorithms: the result file prefix of a number, and one step of the
// query loop.
#pragma once

#include <string>

#include "driver/registry.h"

// The result file prefix of `algo` under the experiment's TPL_COMPARE; empty for numbers outside
// the registry, whose result file is then written to the working directory.
std::string resultPrefix(int algo);

// One step of the query loop for query q: empties the simulated buffer and runs the driver of the
// experiment's algoNum, if it has one, with that row's release for the query's record.
void runQueryStep(int q);
