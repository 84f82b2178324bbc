// Copies a frame of arbitrary format, size, alignments and stated length
// into I420. Aborts unless the copy is taken exactly when the format is known
// and the length is the size's, then matches the plain conversion byte for
// byte; the sanitizers catch any byte read or written outside the two
// buffers, which are exactly as long as the frame, so every combination of
// head, SSE2 steps and tail is checked at its edges. Only the layout steers
// the copy, so the frame's bytes are made, not read.
//
// Input: the format (one byte, 3 and up unknown), width and height (16 bits
// each, signed), the destination's and the source's distance from a 16-byte
// boundary (a nibble each), and the stated length's difference from the
// frame's (one signed byte).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/frame_copy.h"
#include "tests/common/i420_reference.h"

namespace {

// Larger frames are only offered with a wrong length: nothing may be read.
constexpr size_t kLargestCopied = 1024 * 1024;
constexpr size_t kAlignment = 16;
constexpr uint8_t kGuard = 0xA5;

int16_t Signed16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// bytes at a given distance from a 16-byte boundary that end where their
// allocation ends, so that a byte past them is caught; the bytes before them
// are a guard.
class Placed {
 public:
  Placed(size_t bytes, size_t misalignment)
      : storage_(new (std::align_val_t(kAlignment)) uint8_t[misalignment + bytes]), misalignment_(misalignment) {
    std::memset(storage_.get(), kGuard, misalignment);
  }
  uint8_t* data() { return storage_.get() + misalignment_; }
  bool GuardKept() const {
    for (size_t i = 0; i < misalignment_; ++i) {
      if (storage_[i] != kGuard) return false;
    }
    return true;
  }

 private:
  struct AlignedDelete {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(kAlignment)); }
  };
  std::unique_ptr<uint8_t[], AlignedDelete> storage_;
  size_t misalignment_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const uint32_t format = data[0];
  const int width = Signed16(data + 1);
  const int height = Signed16(data + 3);
  const size_t toMisalignment = data[5] & 15;
  const size_t fromMisalignment = data[5] >> 4;
  const int adjustment = static_cast<int8_t>(data[6]);

  const size_t length = PackedFrameLength(width, height);
  size_t stated = length + static_cast<size_t>(static_cast<ptrdiff_t>(adjustment));
  if (length > kLargestCopied && stated == length) stated = length + 1;
  const size_t held = stated <= kLargestCopied ? stated : 0;
  const bool taken = IsInputFormat(format) && length != 0 && stated == length;

  Placed source(held, fromMisalignment);
  uint32_t seed = static_cast<uint32_t>(size);
  for (size_t i = 0; i < held; ++i) {
    seed = seed * 1664525u + 1013904223u;
    source.data()[i] = static_cast<uint8_t>(seed >> 24);
  }
  Placed target(taken ? length : 0, toMisalignment);

  const auto asFormat = static_cast<InputFormat>(format);
  if (CopyFrameToI420(asFormat, source.data(), stated, width, height, target.data()) != taken) std::abort();
  if (!target.GuardKept()) std::abort();
  if (taken && !std::equal(target.data(), target.data() + length,
                           ReferenceI420(asFormat, source.data(), width, height).begin())) {
    std::abort();
  }
  return 0;
}
