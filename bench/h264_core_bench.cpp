// Cost of the lossless H.264 coder on 1080p I420 frames, against a plain
// memcpy of the same frame. Prints figures only.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/counting_sink.h"
#include "encoder/h264/lossless_h264_encoder.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kLuma = static_cast<size_t>(kWidth) * kHeight;
constexpr size_t kFrameSize = kLuma * 3 / 2;
constexpr int kPatternFrames = 16;

using Clock = std::chrono::steady_clock;

// Static gradient with a captioned corner; a textured 480x270 box moving
// 8 pixels a frame, and a 200x60 counter that changes every frame.
std::vector<uint8_t> PatternFrame(int t, bool blackBackground) {
  std::vector<uint8_t> f(kFrameSize);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      f[static_cast<size_t>(y) * kWidth + x] = blackBackground ? 0 : static_cast<uint8_t>(16 + (x + y) % 200);
  for (size_t i = kLuma; i < kFrameSize; ++i) f[i] = blackBackground ? 0 : static_cast<uint8_t>(128 + (i % 7));
  // The modulo keeps the box inside the picture: left stays below 1440 and top below 810. For t up
  // to 15 it gets no farther than 120 and 60, well clear of the counter, and it jumps back when
  // the cycle returns to frame 0.
  const int left = (8 * t) % (kWidth - 480);
  const int top = (4 * t) % (kHeight - 270);
  for (int y = 0; y < 270; ++y)
    for (int x = 0; x < 480; ++x)
      f[static_cast<size_t>(top + y) * kWidth + left + x] = static_cast<uint8_t>(40 + ((x ^ y) + 3 * t) % 180);
  // 13 has no common factor with 150, so the counter's pixels take a different value in each of
  // the 16 frames. The values stay within 50 to 199.
  for (int y = 1000; y < 1060; ++y)
    for (int x = 1700; x < 1900; ++x)
      f[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(50 + (x * 7 + y + 13 * t) % 150);
  return f;
}

double MsPerFrame(Clock::duration d, int frames) {
  return std::chrono::duration<double, std::milli>(d).count() / frames;
}

// Figures are the best of several batches: the machine is shared.
constexpr int kBatches = 5;
// A multiple of 30: with an IDR every 30 frames each batch holds two of them, so the batches carry
// like work and the best one is not merely the one with fewer IDRs.
constexpr int kBatchFrames = 60;

double MemcpyMs(const std::vector<std::vector<uint8_t>>& frames) {
  // The vector is zero-filled here, which brings its pages in before the clock starts.
  std::vector<uint8_t> dst(kFrameSize);
  double best = 1e9;
  for (int b = 0; b < kBatches; ++b) {
    const auto start = Clock::now();
    for (int i = 0; i < kBatchFrames; ++i) {
      std::memcpy(dst.data(), frames[i % frames.size()].data(), kFrameSize);
      // Tells the compiler that the copied bytes may be read. Nothing else uses dst, so without
      // this the copies could be optimized away.
      asm volatile("" : : "r"(dst.data()) : "memory");
    }
    const double ms = MsPerFrame(Clock::now() - start, kBatchFrames);
    best = ms < best ? ms : best;
  }
  return best;
}

// Encodes batches of frames cycling through `frames`; the first frame (an
// IDR that fills the encoder's buffers) is not counted.
double EncodeMs(const std::vector<std::vector<uint8_t>>& frames, int idrPeriod, double* bytesPerFrame) {
  LosslessH264Encoder encoder;
  H264StreamConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.frameDuration100ns = 400000;
  config.idrPeriod = idrPeriod;
  if (!encoder.Configure(config)) return -1;
  CountingSink sink;
  encoder.EncodeFrame(frames[0].data(), kFrameSize, sink);
  // Drops the first frame's bytes, so the average below covers just the 5 * 60 = 300 timed frames.
  sink.bytes = 0;
  double best = 1e9;
  // Frame 0 is already encoded. next runs on across batches, so the motion continues where the
  // last batch stopped and does not restart.
  int next = 1;
  for (int b = 0; b < kBatches; ++b) {
    const auto start = Clock::now();
    for (int i = 0; i < kBatchFrames; ++i, ++next)
      encoder.EncodeFrame(frames[next % frames.size()].data(), kFrameSize, sink);
    const double ms = MsPerFrame(Clock::now() - start, kBatchFrames);
    best = ms < best ? ms : best;
  }
  *bytesPerFrame = static_cast<double>(sink.bytes) / (kBatches * kBatchFrames);
  return best;
}

// memcpyMs is the unit of the second figure: 3.0 ms against a copy of 0.5 ms prints 6.00x.
void Report(const char* what, const std::vector<std::vector<uint8_t>>& frames, int idrPeriod, double memcpyMs) {
  double bytes = 0;
  const double ms = EncodeMs(frames, idrPeriod, &bytes);
  std::printf("%-44s %8.3f ms/frame  %5.2fx memcpy  %9.0f bytes/frame\n", what, ms, ms / memcpyMs, bytes);
}

}  // namespace

int main() {
  std::vector<std::vector<uint8_t>> moving;
  for (int t = 0; t < kPatternFrames; ++t) moving.push_back(PatternFrame(t, false));
  // With a single frame every index modulo 1 is 0, so the coder gets the same picture each time.
  const std::vector<std::vector<uint8_t>> still{moving[0]};
  std::vector<std::vector<uint8_t>> black;
  // Only the background and chroma are 0; the box and the counter still move. Long runs of zero
  // bytes make the coder insert the escape bytes that H.264 requires.
  for (int t = 0; t < kPatternFrames; ++t) black.push_back(PatternFrame(t, true));

  const double memcpyMs = MemcpyMs(moving);
  std::printf("h264_core_bench: 1920x1080 I420, %zu bytes per frame, best of %d batches of %d frames\n", kFrameSize,
              kBatches, kBatchFrames);
  std::printf("%-44s %8.3f ms/frame\n", "memcpy of one frame", memcpyMs);
  Report("encode, moving pattern, IDR every 30", moving, 0, memcpyMs);
  // 1000000 is far more than the 301 frames encoded, so the uncounted first frame is the only IDR.
  Report("encode, moving pattern, P frames only", moving, 1000000, memcpyMs);
  Report("encode, IDR every frame", moving, 1, memcpyMs);
  Report("encode, unchanged frames (all P_Skip)", still, 1000000, memcpyMs);
  Report("encode, black background (escapes), IDR/30", black, 0, memcpyMs);
  return 0;
}
