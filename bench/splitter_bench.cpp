// The stream splitter on its own: megabytes per second and the cost per
// frame, for large pictures in the packagings encoders use. Prints figures.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pellmark.h"
#include "stream/stream_reset.h"
#include "stream/stream_splitter.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kPictures = 240;
constexpr int kSlices = 4;
constexpr size_t kSliceBytes = 40000;  // about 1.3 Mbit a picture

// size counts the header but not the four-byte start code, so the unit is size + 4 bytes long.
// Neighbouring fill bytes differ by 7 modulo 256, so two zeros never meet and the payload cannot
// imitate a start code.
Bytes Unit(uint8_t header, size_t size, uint8_t fill) {
  Bytes b{0, 0, 0, 1, header};
  for (size_t i = 1; i < size; ++i) b.push_back(static_cast<uint8_t>(fill + i * 7));
  return b;
}

// A picture's slices, the first at macroblock 0 (first payload bit 1).
std::vector<Bytes> PictureUnits(int index, bool prefix) {
  std::vector<Bytes> units;
  // Pictures 0, 30, 60 and so on carry parameter sets and IDR slices (0x65), which makes 8 of the
  // 240.
  if (index % 30 == 0) {
    units.push_back({0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xF4});
    units.push_back({0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80});
  }
  for (int s = 0; s < kSlices; ++s) {
    if (prefix) units.push_back(Unit(0x6E, 4, 0x80));
    Bytes slice = Unit(index % 30 == 0 ? 0x65 : 0x41, kSliceBytes, 0x11);
    // Byte 5 is the first after the header. 0x88 starts with bit 1, Exp-Golomb for 0; 0x12 starts
    // 0001001, which reads as 8, so the later slices do not look like a new picture.
    slice[5] = s == 0 ? 0x88 : 0x12;
    units.push_back(slice);
  }
  return units;
}

void Run(const char* name, bool accessUnitPerSample, bool prefix) {
  std::vector<Bytes> samples;
  size_t total = 0;
  for (int i = 0; i < kPictures; ++i) {
    Bytes joined;
    for (Bytes& unit : PictureUnits(i, prefix)) {
      if (accessUnitPerSample) {
        joined.insert(joined.end(), unit.begin(), unit.end());
      } else {
        samples.push_back(unit);
      }
    }
    if (accessUnitPerSample) samples.push_back(joined);
  }
  for (const Bytes& s : samples) total += s.size();
  SplitterState state;
  ResetStreamSplitter(state);
  // The samples are all built by now, so the clock covers splitting and draining alone.
  auto start = Clock::now();
  size_t frames = 0;
  for (const Bytes& s : samples) {
    SplitBuffer(state, s.data(), static_cast<int32_t>(s.size()));
    while (EncodedFrame* f = state.frames.PopFront()) {
      state.frames.Retire(f);
      ++frames;
    }
  }
  // No later picture follows to end the last one, so it is flushed here, within the timed span,
  // and counted from the queue.
  SavePendingFrame(state);
  frames += state.frames.size();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-28s %4zu frames  %8.1f MB/s  %7.1f us/frame\n", name, frames, total / seconds / 1e6,
              seconds * 1e6 / static_cast<double>(frames));
}

}  // namespace

// An empty Log keeps log writing out of the figures.
extern "C" void Log(int32_t, const char*, int32_t) {}

int main() {
  std::printf("splitter: %d pictures of %d slices of %zu bytes\n", kPictures, kSlices, kSliceBytes);
  Run("one unit per sample", false, false);
  Run("one access unit per sample", true, false);
  Run("prefix units, unit per sample", false, true);
  Run("prefix units, access unit", true, true);
  return 0;
}
