// The phase timer record: two wall-clock readings and an adjustment, accumulated in milliseconds.
#pragma once

#include <sys/time.h>

class CUtility {
 public:
  CUtility() = default;

  void start() {
    m_adjust = 0;
    gettimeofday(&m_start, nullptr);
  }
  // Stops the timer and adds the elapsed milliseconds to `accumulated`.
  void stop(double& accumulated) {
    gettimeofday(&m_end, nullptr);
    accumulated += static_cast<double>(m_end.tv_usec - m_start.tv_usec) / 1000 +
                   static_cast<double>(m_end.tv_sec - m_start.tv_sec) * 1000 - m_adjust;
  }

  timeval m_start{};
  timeval m_end{};
  double m_adjust = 0;
};
