// The simulated node buffer that three facility-tree walks consult before counting a node read.
// The buffer, its generator, the counters and the timer records live in the experiment
// (run/experiment.h).
#pragma once

// True when node `id` is in bufferList (a hit; nothing changes). Otherwise the node is put into
// the buffer, evicting a random victim when it is full, and the result is false (a miss).
bool foundInBuffer(int id);
