// What the analysis keeps of the encoder's samples, so that a long stream of
// large pictures (4096x2304, or a few hundred 1080p frames of a lossless
// encoder) fits a 32-bit process: of every unit only its first bytes, where
// its header and slice header are, and the parameter sets whole. Every start
// code stays, with the zero bytes before it (up to kZeroRunBytes) and the
// byte before those, and so does each sample's beginning, so the units, the
// samples they lie in and where each sample's first start code is are those
// of the samples as delivered. Pure code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvdiag {

// More than any slice header the analysis reads (its fields end within
// the first hundred bytes of a slice).
inline constexpr size_t kUnitWindowBytes = 1024;
// Zero bytes in front of a start code kept: more than the ten bytes the
// library's reading of a sample's beginning looks at.
inline constexpr size_t kZeroRunBytes = 16;

class AnalysisWindow {
 public:
  explicit AnalysisWindow(size_t unitBytes = kUnitWindowBytes) : unitBytes_(unitBytes) {}

  // The bytes of the next sample that the analysis gets in its place. May
  // throw std::bad_alloc.
  std::vector<uint8_t> Keep(const uint8_t* bytes, size_t size);

 private:
  // [begin, end) holds no start code; `whole` for a parameter set's bytes.
  void KeepRun(const uint8_t* bytes, size_t begin, size_t end, bool whole, std::vector<uint8_t>& out) const;
  // Where this sample holds the header of the unit whose start code the
  // last sample ended with, or finishes (0, 1 or 2; size when the header
  // is in the next sample); kNoHeader when it begins inside a unit.
  static constexpr size_t kNoHeader = static_cast<size_t>(-1);
  size_t HeaderContinued(const uint8_t* bytes, size_t size) const;

  size_t unitBytes_;
  bool parameterSet_ = false;  // the unit the last sample ended in is an SPS or PPS
  int zerosAtEnd_ = 0;         // the last sample's trailing zero bytes, up to 2
  bool headerNext_ = false;    // the last sample ended with a whole start code
};

}  // namespace norvdiag
