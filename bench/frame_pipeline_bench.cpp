// CaptureFingerImage's work once the frame has arrived (reduction, turn-over, crop, resampling to
// 256 x 304), for both frame sizes, in microseconds per image.
#include <benchmark/benchmark.h>

#include <vector>

#include "capture/frame_delivery.h"
#include "image/capture_finger_image.h"
#include "image/frame_pipeline.h"

namespace quenfel {
namespace {

void BM_NormaliseFrame(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> raw(kFrameBufferBytes), work(kNormaliseWorkBytes), image(kFingerImageBytes);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 13 + i / 640);
  for (auto _ : state) {
    NormaliseFrame(raw.data(), mode, work.data(), image.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(mode == 1 ? "320 x 240 frame" : "640 x 480 frame");
}
BENCHMARK(BM_NormaliseFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenfel
