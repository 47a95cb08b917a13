// The scripted test double of VEK_DLL_DORVE.dll: what a test can tell it and what it records. The
// double exports the algorithm library's functions the driver imports and AlgoDoubleControl/AlgoDoubleReset;
// tests reach its one State through AlgoDouble(). Plain data only, shared across the DLL boundary. The
// functions run on whichever thread calls them (the host thread in the driver's tests).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace algo_double {

enum Function : int32_t {
  kIsValidFinger,
  kFingerImageType,
  kGenChar,
  kMatch2Fp,
  kQuickSort,
  kCutRudimental,
  kCutRudimentalNoUpdate,
  kSetSearchSettings,
  kFunctionCount
};

constexpr int32_t kMaxScripted = 16;
constexpr int32_t kMaxLogged = 64;
constexpr int32_t kSnapshotMaxBytes = 87'500;  // the largest image buffer the driver passes
constexpr int32_t kTemplateBytes = 512;

// Call n of a function returns results[n], the last result once the list is used up, or the
// function's default when the list is empty (IsValidFinger 0, FingerImageType 1, GenChar 1, others 0).
struct Script {
  int32_t results[kMaxScripted];
  int32_t count;
};

struct Call {
  int32_t function;
  uintptr_t args[5];
};

struct State {
  Script scripts[kFunctionCount];
  int32_t scribble;       // IsValidFinger overwrites the whole image with this byte; -1: leaves it
  uint8_t templateFill;   // GenChar writes 512 bytes of this value when its result is non-zero
  int32_t bestIndex;      // QuickSort writes this through its fifth argument
  int32_t snapshotBytes;  // bytes of the image copied at each call that takes one (IsValidFinger,
                          // FingerImageType, GenChar, CutRudimental_NoUpdataFile)
  void (*hook)(int32_t function, void* context);  // called at the start of every call, when set
  void* hookContext;
  int32_t calls[kFunctionCount];
  Call log[kMaxLogged];  // every call in order, up to kMaxLogged
  int32_t logCount;
  uint8_t lastImage[kFunctionCount][kSnapshotMaxBytes];  // the image as the latest call received it
};

}  // namespace algo_double

#ifdef _WIN32
#include <windows.h>

extern "C" {
algo_double::State* __stdcall AlgoDoubleControl();
void __stdcall AlgoDoubleReset();  // defaults, empty scripts, empty log, no hook
}

namespace algo_double {

// The double's state, as loaded into this process beside the driver.
inline State& AlgoDouble() {
  using Control = State*(__stdcall*)();
  static State* state = [] {
    const HMODULE module = GetModuleHandleA("VEK_DLL_DORVE.dll");
    const auto control =
        module
            ? reinterpret_cast<Control>(reinterpret_cast<void*>(GetProcAddress(module, "AlgoDoubleControl")))
            : nullptr;
    return control ? control() : nullptr;
  }();
  return *state;
}

inline void ResetAlgoDouble() {
  using Reset = void(__stdcall*)();
  const auto reset = reinterpret_cast<Reset>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("VEK_DLL_DORVE.dll"), "AlgoDoubleReset")));
  reset();
}

inline void ScriptResults(Function function, std::initializer_list<int32_t> results) {
  Script& script = AlgoDouble().scripts[function];
  script.count = 0;
  for (int32_t r : results) script.results[script.count++] = r;
}

}  // namespace algo_double
#endif
