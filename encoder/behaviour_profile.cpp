#include "encoder/behaviour_profile.h"

#include <windows.h>
#include <vfwmsgs.h>

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/h264/lossless_h264_encoder.h"

namespace soft_encoder {

namespace {

constexpr int32_t kMaxLatency = 16;
constexpr int32_t kMaxPaceMs = 1000;
// Longer than any profile of every token.
constexpr DWORD kMaxProfileLength = 1024;

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// Decimal digits only, within [low, high].
bool ParseNumber(const std::wstring& text, int32_t low, int32_t high, int32_t* out) {
  if (text.empty() || text.size() > 10) return false;
  int64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  if (value < low || value > high) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

bool ParsePackaging(const std::wstring& text, int32_t* out) {
  if (text == L"nal")
    *out = kPackNalUnits;
  else if (text == L"au")
    *out = kPackAccessUnits;
  else if (text == L"params")
    *out = kPackParameterSetsTogether;
  else
    return false;
  return true;
}

bool ParseRefusal(const std::wstring& text, HRESULT* out) {
  if (text == L"fail")
    *out = E_FAIL;
  else if (text == L"wrong-state")
    *out = VFW_E_WRONG_STATE;
  else if (text == L"not-committed")
    *out = VFW_E_NOT_COMMITTED;
  else
    return false;
  return true;
}

bool AddBlockedCall(const std::wstring& text, uint32_t* bits) {
  if (text == L"run")
    *bits |= kBlockRun;
  else if (text == L"pause")
    *bits |= kBlockPause;
  else if (text == L"stop")
    *bits |= kBlockStop;
  else if (text == L"connect")
    *bits |= kBlockConnect;
  else
    return false;
  return true;
}

// The id of a control that the page's table lists, into its bit of *bits.
bool AddPageControl(const std::wstring& text, uint32_t* bits) {
  int32_t id = 0;
  if (!ParseNumber(text, 0, INT32_MAX, &id) || PageControlBit(id) == 0) return false;
  *bits |= PageControlBit(id);
  return true;
}

bool SetReplayPath(const std::wstring& path, wchar_t (&out)[MAX_PATH]) {
  if (path.empty() || path.size() >= MAX_PATH) return false;
  path.copy(out, path.size());
  out[path.size()] = L'\0';
  return true;
}

bool ApplyToken(const std::wstring& token, SoftEncoderBehaviour& b) {
  const size_t equals = token.find(L'=');
  const std::wstring name = token.substr(0, equals);
  if (equals == std::wstring::npos) {
    if (name == L"stamp")
      b.stamp = 1;
    else if (name == L"aud")
      b.aud = 1;
    else if (name == L"sei")
      b.sei = 1;
    else if (name == L"refuse-quietly")
      b.refuseQuietly = 1;
    else if (name == L"own-allocator")
      b.ownAllocator = 1;
    else
      return false;
    return true;
  }
  const std::wstring value = token.substr(equals + 1);
  if (name == L"latency") return ParseNumber(value, 0, kMaxLatency, &b.latency);
  if (name == L"packaging") return ParsePackaging(value, &b.packaging);
  if (name == L"slices") return ParseNumber(value, 1, LosslessH264Encoder::kMaxSlices, &b.slices);
  if (name == L"startcode") return ParseNumber(value, 3, 4, &b.startCodeBytes);
  if (name == L"refuse-at") return ParseNumber(value, 0, INT32_MAX, &b.refuseAt);
  if (name == L"refuse-with") return ParseRefusal(value, &b.refuseWith);
  if (name == L"stall-at") return ParseNumber(value, 0, INT32_MAX, &b.stallAt);
  if (name == L"complete-at") return ParseNumber(value, 0, INT32_MAX, &b.completeAt);
  if (name == L"pace") return ParseNumber(value, 1, kMaxPaceMs, &b.paceMs);
  if (name == L"block-in") return AddBlockedCall(value, &b.blockIn);
  if (name == L"page-without") return AddPageControl(value, &b.pageWithout);
  if (name == L"page-static") return AddPageControl(value, &b.pageStatic);
  if (name == L"replay") return SetReplayPath(value, b.replayPath);
  return false;
}

}  // namespace

SoftEncoderBehaviour DefaultBehaviour() {
  SoftEncoderBehaviour b{};
  b.packaging = kPackNalUnits;
  b.slices = 1;
  b.startCodeBytes = 4;
  b.refuseAt = -1;
  b.refuseWith = E_FAIL;
  b.stallAt = -1;
  b.completeAt = -1;
  return b;
}

bool ParseBehaviourProfile(const wchar_t* text, SoftEncoderBehaviour* out) {
  SoftEncoderBehaviour b = DefaultBehaviour();
  const std::wstring whole = Trimmed(text != nullptr ? text : L"");
  if (!whole.empty()) {
    size_t start = 0;
    while (true) {
      const size_t comma = whole.find(L',', start);
      const std::wstring token = Trimmed(whole.substr(start, comma == std::wstring::npos ? comma : comma - start));
      if (!ApplyToken(token, b)) return false;
      if (comma == std::wstring::npos) break;
      start = comma + 1;
    }
  }
  // A control cannot be both absent and there as another kind.
  if ((b.pageWithout & b.pageStatic) != 0) return false;
  // A code to refuse with and no picture to refuse would be a mode ignored.
  if ((b.refuseWith != E_FAIL || b.refuseQuietly != 0) && b.refuseAt < 0) return false;
  *out = b;
  return true;
}

bool BehaviourOfEnvironment(SoftEncoderBehaviour* out) {
  std::vector<wchar_t> value(kMaxProfileLength);
  // Not set and set to nothing both leave 0 and an empty buffer.
  const DWORD length = GetEnvironmentVariableW(kBehaviourVariable, value.data(), kMaxProfileLength);
  if (length >= kMaxProfileLength) return false;
  return ParseBehaviourProfile(value.data(), out);
}

}  // namespace soft_encoder
