// Defined floating-point modes for the library's own code, whatever the calling thread has set. Every
// export and every worker thread of a search computes under one. Any thread.
#pragma once

#include <cstdint>

namespace vek {

// The caller may run the x87 unit at another precision or rounding, or set the SSE unit to round
// differently, flush to zero or treat denormals as zero. The library is SSE2 code, so the x87 modes
// cannot reach its arithmetic, but the SSE modes do, and C runtime routines may use the x87 unit.
// While this lives: x87 at 64-bit precision, round to nearest, exceptions masked (0x037F, what the
// C runtime sets at start-up); SSE round to nearest, no flush-to-zero or denormals-are-zero,
// exceptions masked (0x1F80). The whole x87 environment and MXCSR, flags included, are restored at
// the end. The statements clobber memory, so they stay in place around the calls that do the work.
// (The driver keeps its own copy of this guard: the two libraries share no code.)
class DefinedFloatingPointModes {
 public:
  DefinedFloatingPointModes() noexcept {
#if defined(__i386__) || defined(__x86_64__)
    static constexpr uint16_t kX87Control = 0x037F;
    static constexpr uint32_t kSseControl = 0x1F80;
    __asm__ __volatile__("fnstenv %0" : "=m"(x87_) : : "memory");  // also masks x87 exceptions
    __asm__ __volatile__("fldcw %0" : : "m"(kX87Control) : "memory");
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr_) : : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(kSseControl) : "memory");
#endif
  }
  ~DefinedFloatingPointModes() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr_) : "memory");
    __asm__ __volatile__("fldenv %0" : : "m"(x87_) : "memory");
#endif
  }
  DefinedFloatingPointModes(const DefinedFloatingPointModes&) = delete;
  DefinedFloatingPointModes& operator=(const DefinedFloatingPointModes&) = delete;

 private:
  struct X87Environment {
    uint32_t words[7];  // the 28-byte protected-mode layout of fnstenv
  };
  X87Environment x87_{};
  uint32_t mxcsr_ = 0;
};

}  // namespace vek
