#include "tools/norvdiag/core/analysis_window.h"

#include <algorithm>
#include <cstring>

#include "common/h264/nal_types.h"

namespace norvdiag {

namespace {

constexpr uint8_t kStartCode[3] = {0, 0, 1};

// The first 00 00 01 at or after `from`, also one that ends the bytes (its
// unit's header is then in the next sample); size when there is none.
size_t NextCode(const uint8_t* bytes, size_t from, size_t size) {
  for (size_t i = from + 2; i < size;) {
    const void* one = std::memchr(bytes + i, 1, size - i);
    if (one == nullptr) return size;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(one) - bytes);
    if (bytes[at - 1] == 0 && bytes[at - 2] == 0) return at - 2;
    i = at + 1;
  }
  return size;
}

bool IsParameterSet(uint8_t header) { return h264::RoleOfType(h264::NalTypeOf(header)) == h264::NalRole::ParameterSet; }

}  // namespace

void AnalysisWindow::KeepRun(const uint8_t* bytes, size_t begin, size_t end, bool whole,
                             std::vector<uint8_t>& out) const {
  if (whole || end - begin <= unitBytes_) {
    out.insert(out.end(), bytes + begin, bytes + end);
    return;
  }
  size_t body = end;
  while (body > begin && bytes[body - 1] == 0) --body;
  // Cut after a byte that is not zero, so that the zeros kept after it are
  // as many as there were, up to the bound, and no start code grows.
  size_t cut = std::min(begin + unitBytes_, body);
  while (cut < body && bytes[cut - 1] == 0) ++cut;
  out.insert(out.end(), bytes + begin, bytes + cut);
  out.insert(out.end(), std::min(end - body, kZeroRunBytes), uint8_t{0});
}

size_t AnalysisWindow::HeaderContinued(const uint8_t* bytes, size_t size) const {
  if (headerNext_) return 0;
  if (zerosAtEnd_ >= 2 && size >= 1 && bytes[0] == 1) return 1;
  if (zerosAtEnd_ >= 1 && size >= 2 && bytes[0] == 0 && bytes[1] == 1) return 2;
  return kNoHeader;
}

std::vector<uint8_t> AnalysisWindow::Keep(const uint8_t* bytes, size_t size) {
  std::vector<uint8_t> out;
  if (size == 0) return out;
  out.reserve(std::min(size, unitBytes_ + 64));
  // The sample's first bytes continue the unit the last one ended in, or
  // finish the start code it ended with.
  const size_t continued = HeaderContinued(bytes, size);
  bool headerNext = continued == size;
  bool whole = continued == kNoHeader ? parameterSet_ : !headerNext && IsParameterSet(bytes[continued]);
  size_t run = 0;
  for (size_t code = NextCode(bytes, 0, size); code < size; code = NextCode(bytes, code + 3, size)) {
    KeepRun(bytes, run, code, whole, out);
    out.insert(out.end(), kStartCode, kStartCode + 3);
    run = code + 3;
    headerNext = run == size;
    whole = !headerNext && IsParameterSet(bytes[run]);
  }
  KeepRun(bytes, run, size, whole, out);
  parameterSet_ = whole;
  headerNext_ = headerNext;
  int zeros = 0;
  while (zeros < 2 && static_cast<size_t>(zeros) < size && bytes[size - 1 - zeros] == 0) ++zeros;
  // A sample of nothing but zeros adds them to those the last one ended with.
  zerosAtEnd_ = static_cast<size_t>(zeros) == size ? std::min(2, zerosAtEnd_ + zeros) : zeros;
  return out;
}

}  // namespace norvdiag
