// DefinedFloatingPointModes: every export of the library computes under the same floating-point
// modes, whatever the host has set, and hands the host's own modes back unchanged. Host thread (the
// thread that called the export). Portable; on processors other than x86 it does nothing.
//
// A host may run the x87 unit at 24-bit precision or another rounding mode (Direct3D 9 does), or set
// the SSE unit to round differently, flush denormals to zero or treat them as zero. The library's
// arithmetic is SSE2 code, which the x87 modes cannot reach, but the SSE modes reach it, and C runtime
// routines may still use the x87 unit. So while a guard lives:
//   x87: 64-bit precision, round to nearest, every exception masked (0x037F, what the C runtime sets
//        at start-up);
//   SSE: round to nearest, no flush-to-zero, no denormals-are-zero, every exception masked (0x1F80).
// The whole x87 environment (control word, and the status word with its exception flags) and the
// whole MXCSR (modes and flags) are restored at the end, so the host sees neither our modes nor any
// flag our arithmetic raised; a host that unmasks exceptions gets none from inside the library.
//
// The exports that only open or close the scanner or show its property dialog compute nothing and
// call the host's window procedures (the window class the hidden window uses, the dialog's modal
// loop); they take no guard, so that those procedures run under the host's own modes.
//
// The statements clobber memory, so the compiler keeps them in place around the calls that do the
// work; construct the guard first thing in an export, before any floating-point value is formed.
// An export that takes the scanner lock takes it before the guard: a thread that waits for the lock
// may run the host's window procedures (messages other threads send it), and those run under the
// host's own modes.
#pragma once

#include <cstdint>

namespace quenfel {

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

}  // namespace quenfel
