// The scripted stand-in for VEK_DLL_DORVE.dll in the driver's tests: the seven algorithm functions
// return what the test scripted and record what they were given. Never shipped; it lives only in the
// tests' output folder. Runs on the calling thread.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "algo/vek_dll_dorve.h"
#include "algo_double_state.h"

namespace algo_double {
namespace {

State TheState;

constexpr int32_t kDefaults[kFunctionCount] = {0, 1, 1, 0, 0, 0, 0};

int32_t Enter(Function function, std::initializer_list<uintptr_t> args, const uint8_t* image) {
  State& s = TheState;
  if (s.hook != nullptr) s.hook(function, s.hookContext);
  if (s.logCount < kMaxLogged) {
    Call& call = s.log[s.logCount++];
    call.function = function;
    std::copy(args.begin(), args.end(), call.args);
  }
  if (image != nullptr) {
    std::memcpy(s.lastImage[function], image, std::clamp(s.snapshotBytes, 0, kSnapshotMaxBytes));
  }
  const int32_t n = s.calls[function]++;
  const Script& script = s.scripts[function];
  if (script.count == 0) return kDefaults[function];
  return script.results[std::min(n, script.count - 1)];
}

uintptr_t Arg(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace
}  // namespace algo_double

using namespace algo_double;

extern "C" {

State* __stdcall AlgoDoubleControl() { return &TheState; }

void __stdcall AlgoDoubleReset() {
  std::memset(&TheState, 0, sizeof TheState);
  TheState.scribble = -1;
  TheState.bestIndex = -1;
  TheState.templateFill = 0x5A;
  TheState.snapshotBytes = 77'824;
}

int32_t VEK_API IsValidFinger(uint8_t* image) {
  const int32_t result = Enter(kIsValidFinger, {Arg(image)}, image);
  if (TheState.scribble >= 0) std::memset(image, TheState.scribble, 77'824);
  return result;
}

int32_t VEK_API FingerImageType(uint8_t* image) { return Enter(kFingerImageType, {Arg(image)}, image); }

int32_t VEK_API GenChar(uint8_t* image, uint8_t* featureTemplate) {
  const int32_t result = Enter(kGenChar, {Arg(image), Arg(featureTemplate)}, image);
  if (result != 0) std::memset(featureTemplate, TheState.templateFill, kTemplateBytes);
  return result;
}

int32_t VEK_API Match2Fp(uint8_t* templateA, uint8_t* templateB) {
  return Enter(kMatch2Fp, {Arg(templateA), Arg(templateB)}, nullptr);
}

int32_t VEK_API QuickSort(uint8_t* probe, uint8_t* gallery, int32_t count, int32_t threshold,
                          int32_t* bestIndex) {
  const int32_t result = Enter(kQuickSort,
                               {Arg(probe), Arg(gallery), static_cast<uintptr_t>(count),
                                static_cast<uintptr_t>(threshold), Arg(bestIndex)},
                               nullptr);
  *bestIndex = TheState.bestIndex;
  return result;
}

int32_t VEK_API SetSearchSettings(int32_t cacheMegabytes, int32_t threads) {
  return Enter(kSetSearchSettings, {static_cast<uintptr_t>(cacheMegabytes), static_cast<uintptr_t>(threads)},
               nullptr);
}

int32_t VEK_API CutRudimental(const char* path) { return Enter(kCutRudimental, {Arg(path)}, nullptr); }

int32_t VEK_API CutRudimental_NoUpdataFile(uint8_t* image) {
  return Enter(kCutRudimentalNoUpdate, {Arg(image)}, image);
}

}  // extern "C"

// The state starts in its reset form, so a test that forgets to reset still sees the defaults.
namespace {
const bool kInitialised = (AlgoDoubleReset(), true);
}
