// A millisecond clock for timing frames and waits: the performance counter, as a double. Windows;
// any thread.
#pragma once

#include <windows.h>

namespace quenfel::support {

inline double NowMs() {
  static const double ticksPerMs = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(frequency.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / ticksPerMs;
}

}  // namespace quenfel::support
