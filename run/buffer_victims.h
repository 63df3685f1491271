// BufferVictims: the random choices of the simulated node buffer, one generator per experiment.
// It draws the sequence that the C library's rand() draws after srand(seed) (its additive
// feedback generator, through the reentrant random_r on a state of its own), so that a run seeded
// as before gives the same victims, and two experiments at once never share a generator.
#pragma once

#include <cstdlib>
#include <memory>

class BufferVictims {
 public:
  // Seed 1 is what rand() starts from when nothing seeds it.
  BufferVictims() : BufferVictims(1) {}
  explicit BufferVictims(unsigned seed) : m_state(std::make_unique<State>()) {
    initstate_r(seed, m_state->bytes, sizeof m_state->bytes, &m_state->data);
  }
  void seed(unsigned seed) { srandom_r(seed, &m_state->data); }
  // The next value, 0 .. RAND_MAX.
  int next() {
    int32_t value = 0;
    random_r(&m_state->data, &value);
    return value;
  }

 private:
  // On the heap: random_data points into its own state bytes, so the pair must not move.
  struct State {
    random_data data{};
    char bytes[128];  // the size of rand()'s own state
  };
  std::unique_ptr<State> m_state;
};
