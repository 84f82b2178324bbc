#include "encoder/behaviour_profile.h"

#include <windows.h>
#include <vfwmsgs.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "encoder/encoder_log_texts.h"
#include "encoder/h264/lossless_h264_encoder.h"

namespace soft_encoder {

namespace {

constexpr int32_t kMaxLatency = 16;
constexpr int32_t kMaxPaceMs = 1000;
constexpr int32_t kMaxInstances = 64;
// Longer than any profile of every token.
constexpr DWORD kMaxProfileLength = 1024;

// Strips spaces only; a tab stays in the token and makes it unknown.
std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// Decimal digits only, within [low, high].
bool ParseNumber(const std::wstring& text, int32_t low, int32_t high, int32_t* out) {
  // Ten digits reach at most 9999999999, which int64_t holds, so the range check below sees the
  // true value. Eleven digits are refused even when they are leading zeros.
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

// Adds a bit to those already set, so "block-in=run,block-in=stop" blocks both calls, whereas
// repeating a token such as latency keeps the last value.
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
  // One element is kept for the terminator, which copy does not write, so the longest path taken
  // has 259 characters.
  if (path.empty() || path.size() >= MAX_PATH) return false;
  path.copy(out, path.size());
  out[path.size()] = L'\0';
  return true;
}

enum class TokenResult { kApplied, kUnknownName, kBadValue };

// The tokens without a value, each setting its field to 1.
struct FlagToken {
  const wchar_t* name;
  int32_t SoftEncoderBehaviour::*field;
};
constexpr FlagToken kFlagTokens[] = {
    {L"stamp", &SoftEncoderBehaviour::stamp},
    {L"aud", &SoftEncoderBehaviour::aud},
    {L"sei", &SoftEncoderBehaviour::sei},
    {L"refuse-quietly", &SoftEncoderBehaviour::refuseQuietly},
    {L"own-allocator", &SoftEncoderBehaviour::ownAllocator},
};

// The tokens NAME=VALUE; apply answers false for a value the token does not take.
struct ValueToken {
  const wchar_t* name;
  bool (*apply)(const std::wstring& value, SoftEncoderBehaviour& b);
};
const ValueToken kValueTokens[] = {
    {L"latency",
     [](const std::wstring& v, SoftEncoderBehaviour& b) { return ParseNumber(v, 0, kMaxLatency, &b.latency); }},
    {L"packaging", [](const std::wstring& v, SoftEncoderBehaviour& b) { return ParsePackaging(v, &b.packaging); }},
    {L"slices", [](const std::wstring& v,
                   SoftEncoderBehaviour& b) { return ParseNumber(v, 1, LosslessH264Encoder::kMaxSlices, &b.slices); }},
    {L"startcode",
     [](const std::wstring& v, SoftEncoderBehaviour& b) { return ParseNumber(v, 3, 4, &b.startCodeBytes); }},
    {L"refuse-at",
     [](const std::wstring& v, SoftEncoderBehaviour& b) { return ParseNumber(v, 0, INT32_MAX, &b.refuseAt); }},
    {L"refuse-with", [](const std::wstring& v, SoftEncoderBehaviour& b) { return ParseRefusal(v, &b.refuseWith); }},
    {L"stall-at",
     [](const std::wstring& v, SoftEncoderBehaviour& b) { return ParseNumber(v, 0, INT32_MAX, &b.stallAt); }},
    {L"complete-at",
     [](const std::wstring& v, SoftEncoderBehaviour& b) { return ParseNumber(v, 0, INT32_MAX, &b.completeAt); }},
    {L"pace", [](const std::wstring& v, SoftEncoderBehaviour& b) { return ParseNumber(v, 1, kMaxPaceMs, &b.paceMs); }},
    {L"instances",
     [](const std::wstring& v, SoftEncoderBehaviour& b) { return ParseNumber(v, 1, kMaxInstances, &b.instances); }},
    {L"block-in", [](const std::wstring& v, SoftEncoderBehaviour& b) { return AddBlockedCall(v, &b.blockIn); }},
    {L"page-without", [](const std::wstring& v, SoftEncoderBehaviour& b) { return AddPageControl(v, &b.pageWithout); }},
    {L"page-static", [](const std::wstring& v, SoftEncoderBehaviour& b) { return AddPageControl(v, &b.pageStatic); }},
    {L"replay", [](const std::wstring& v, SoftEncoderBehaviour& b) { return SetReplayPath(v, b.replayPath); }},
};

// A known name with a value it does not take (a flag with one, a number
// without one) is a bad value, not an unknown token.
TokenResult ApplyToken(const std::wstring& token, SoftEncoderBehaviour& b) {
  const size_t equals = token.find(L'=');
  const std::wstring name = token.substr(0, equals);
  for (const FlagToken& flag : kFlagTokens) {
    if (name != flag.name) continue;
    if (equals != std::wstring::npos) return TokenResult::kBadValue;
    b.*flag.field = 1;
    return TokenResult::kApplied;
  }
  for (const ValueToken& valued : kValueTokens) {
    if (name != valued.name) continue;
    if (equals == std::wstring::npos || !valued.apply(token.substr(equals + 1), b)) return TokenResult::kBadValue;
    return TokenResult::kApplied;
  }
  return TokenResult::kUnknownName;
}

// One of the problem texts, with the token put in where it has a place.
std::wstring Problem(const wchar_t* format, const std::wstring& token = std::wstring()) {
  std::wstring text(std::wcslen(format) + token.size() + 16, L'\0');
  const int written = std::swprintf(&text[0], text.size(), format, token.c_str());
  text.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return text;
}

}  // namespace

SoftEncoderBehaviour DefaultBehaviour() {
  SoftEncoderBehaviour b{};
  b.packaging = kPackNalUnits;
  b.slices = 1;
  b.startCodeBytes = 4;
  // The tokens accept only 0 and up for these picture numbers, so -1 can stand for "not given";
  // the check on refuseAt after parsing relies on that.
  b.refuseAt = -1;
  b.refuseWith = E_FAIL;
  b.stallAt = -1;
  b.completeAt = -1;
  return b;
}

bool ParseBehaviourProfile(const wchar_t* text, SoftEncoderBehaviour* out, std::wstring* problem) {
  SoftEncoderBehaviour b = DefaultBehaviour();
  const std::wstring whole = Trimmed(text != nullptr ? text : L"");
  if (!whole.empty()) {
    size_t start = 0;
    while (true) {
      const size_t comma = whole.find(L',', start);
      const std::wstring token = Trimmed(whole.substr(start, comma == std::wstring::npos ? comma : comma - start));
      const TokenResult result = ApplyToken(token, b);
      if (result != TokenResult::kApplied) {
        if (token.empty())
          *problem = Problem(kProfileEmptyToken);
        else
          *problem = Problem(result == TokenResult::kUnknownName ? kProfileUnknownToken : kProfileBadValue, token);
        return false;
      }
      if (comma == std::wstring::npos) break;
      start = comma + 1;
    }
  }
  // A control cannot be both absent and there as another kind.
  if ((b.pageWithout & b.pageStatic) != 0) {
    *problem = Problem(kProfileControlTwice);
    return false;
  }
  // A code to refuse with and no picture to refuse would be a mode ignored.
  if ((b.refuseWith != E_FAIL || b.refuseQuietly != 0) && b.refuseAt < 0) {
    *problem = Problem(kProfileRefusalWithoutPicture);
    return false;
  }
  *out = b;
  return true;
}

bool BehaviourOfEnvironment(SoftEncoderBehaviour* out, std::wstring* problem) {
  std::vector<wchar_t> value(kMaxProfileLength);
  // Not set and set to nothing both leave 0 and an empty buffer.
  const DWORD length = GetEnvironmentVariableW(kBehaviourVariable, value.data(), kMaxProfileLength);
  if (length >= kMaxProfileLength) {
    *problem = Problem(kProfileTooLong, std::to_wstring(kMaxProfileLength));
    return false;
  }
  return ParseBehaviourProfile(value.data(), out, problem);
}

}  // namespace soft_encoder
