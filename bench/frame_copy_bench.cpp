// The conversion copies of NV12 and YV12 frames into an I420 frame slot,
// beside the I420 copy of the same frame (the streaming copy of today's
// frames), at 720p, 1080p and 2160p. The slot is one frame of a mapped
// section (heap memory outside Windows), the same slot every time, as a
// session's is. Each copy is timed cached (the same source frame again and
// again: it stays in the caches) and cold (distinct frames in turn, at least
// 8 and at least 64 MB of them, as a host's frames come); the formats take
// turns within each round, in a rotating order, so the machine's other work
// falls on all of them alike. Prints the median of the rounds' times per
// copy and the median's ratio to I420's.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "common/frame_copy.h"

#ifdef _WIN32
#include <windows.h>

#include "common/win_handles.h"
#endif

namespace {

constexpr int kRounds = 41;
constexpr size_t kColdBytes = 64u * 1024 * 1024;
constexpr size_t kLeastDistinct = 8;

struct Size {
  const char* name;
  int width, height;
};
constexpr Size kSizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}, {"2160p", 3840, 2160}};

struct Format {
  const char* name;
  InputFormat format;
};
constexpr Format kFormats[] = {
    {"I420", InputFormat::kI420}, {"NV12", InputFormat::kNV12}, {"YV12", InputFormat::kYV12}};
constexpr size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

using Clock = std::chrono::steady_clock;

// One frame slot, written the way a session's is.
class Slot {
 public:
#ifdef _WIN32
  explicit Slot(size_t bytes)
      : section_(
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes), nullptr)),
        view_(section_ ? MapViewOfFile(section_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr),
        data_(static_cast<uint8_t*>(view_.get())) {}
#else
  explicit Slot(size_t bytes) : heap_(new (std::align_val_t(4096)) uint8_t[bytes]), data_(heap_.get()) {}
#endif
  uint8_t* data() const { return data_; }

 private:
#ifdef _WIN32
  UniqueHandle section_;
  MappedView view_;
#else
  struct PageDelete {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(4096)); }
  };
  std::unique_ptr<uint8_t[], PageDelete> heap_;
#endif
  uint8_t* data_ = nullptr;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double CopyUs(InputFormat format, const std::vector<uint8_t>& frame, const Size& size, uint8_t* slot) {
  const auto start = Clock::now();
  const bool copied = CopyFrameToI420(format, frame.data(), frame.size(), size.width, size.height, slot);
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  return copied ? us : -1;
}

struct Figures {
  double cachedUs, coldUs;
};

bool Measure(const Size& size, Figures (&figures)[kFormatCount]) {
  const size_t bytes = PackedFrameLength(size.width, size.height);
  const size_t distinct = std::max(kLeastDistinct, (kColdBytes + bytes - 1) / bytes);
  std::vector<std::vector<uint8_t>> frames(distinct, std::vector<uint8_t>(bytes));
  uint32_t seed = 1;
  for (std::vector<uint8_t>& frame : frames) {
    for (uint8_t& b : frame) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(seed >> 24);
    }
  }
  Slot slot(bytes);
  if (slot.data() == nullptr) return false;
  // The slot's pages are in place before anything is timed.
  for (const Format& f : kFormats) CopyUs(f.format, frames[0], size, slot.data());

  std::vector<double> cached[kFormatCount], cold[kFormatCount];
  size_t next = 1;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t turn = 0; turn < kFormatCount; ++turn) {
      const size_t which = (turn + static_cast<size_t>(round)) % kFormatCount;
      const InputFormat format = kFormats[which].format;
      CopyUs(format, frames[0], size, slot.data());
      cached[which].push_back(CopyUs(format, frames[0], size, slot.data()));
      cold[which].push_back(CopyUs(format, frames[next], size, slot.data()));
      next = next % (distinct - 1) + 1;
    }
  }
  for (size_t i = 0; i < kFormatCount; ++i) {
    figures[i] = {Median(cached[i]), Median(cold[i])};
    if (figures[i].cachedUs < 0 || figures[i].coldUs < 0) return false;
  }
  return true;
}

}  // namespace

int main() {
  std::printf("frame_copy_bench: %d-bit, packed frames into an I420 slot, median of %d rounds\n",
              static_cast<int>(sizeof(void*) * 8), kRounds);
  std::printf("%-6s %-5s %11s %9s %11s %9s\n", "size", "input", "cached us", "x I420", "cold us", "x I420");
  for (const Size& size : kSizes) {
    Figures figures[kFormatCount];
    if (!Measure(size, figures)) {
      std::fprintf(stderr, "frame_copy_bench: the %s copies could not be made\n", size.name);
      return 1;
    }
    for (size_t i = 0; i < kFormatCount; ++i) {
      std::printf("%-6s %-5s %11.1f %9.2f %11.1f %9.2f\n", size.name, kFormats[i].name, figures[i].cachedUs,
                  figures[i].cachedUs / figures[0].cachedUs, figures[i].coldUs, figures[i].coldUs / figures[0].coldUs);
    }
  }
  return 0;
}
