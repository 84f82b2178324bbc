#include "bridge/x64/helper_link.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include "bridge/x64/bridge_log.h"
#include "bridge/x64/bridge_log_texts.h"
#include "pellmark.h"

namespace {

// Room for an encoded picture beyond the raw frame (the stand-in's lossless
// pictures are a little larger than the frame); larger ones grow the section.
constexpr int64_t kOutputSlack = 1 << 20;

}  // namespace

HelperLink& TheHelperLink() {
  static HelperLink link;
  return link;
}

HelperProcess* HelperLink::Serving(const char* call) {
  if (!helper_) helper_ = HelperProcess::Start(call);
  return helper_.get();
}

bool HelperLink::Ask(bridge::Call call, const char* name) {
  helper_->block().call = static_cast<uint32_t>(call);
  if (helper_->Ask(name) == HelperProcess::Outcome::kAnswered) return true;
  LoseHelper();
  return false;
}

// The helper's handles of the sections went with it; the next helper gets
// new ones with the next opening.
void HelperLink::LoseHelper() {
  helper_.reset();
  ReleaseSections();
  ++epoch_;
}

void HelperLink::SendHostEnvironment() {
  bridge::CommandBlock& b = helper_->block();
  auto* text = reinterpret_cast<wchar_t*>(b.hostText);
  DWORD dir = GetCurrentDirectoryW(bridge::kHostTextUnits, text);
  if (dir == 0 || dir >= bridge::kHostTextUnits) {
    b.hostTextUnits = 0;
    return;
  }
  uint32_t used = dir + 1;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    const wchar_t* end = block;
    while (*end != 0) end += wcslen(end) + 1;
    const size_t units = static_cast<size_t>(end - block) + 1;
    // An environment too large for the block stays as the helper has it.
    if (used + units <= bridge::kHostTextUnits) {
      std::memcpy(text + used, block, units * sizeof(wchar_t));
      used += static_cast<uint32_t>(units);
    }
    FreeEnvironmentStringsW(block);
  }
  b.hostTextUnits = used;
}

bool HelperLink::ShareSections(const FrameSection& output, const char* call) {
  uint32_t lent[2] = {0, 0};
  const FrameSection* sections[2] = {&input_, &output};
  for (int i = 0; i < 2; ++i) {
    if (!sections[i]->handle()) continue;
    lent[i] = helper_->Lend(sections[i]->handle());
    if (lent[i] != 0) continue;
    const DWORD error = GetLastError();
    helper_->TakeBack(lent[0]);
    BridgeLogFormat(kLogError, bridge_text::kSectionNotLentFormat, call,
                    static_cast<unsigned long>(sections[i]->capacity()), error);
    return false;
  }
  bridge::CommandBlock& b = helper_->block();
  b.inputSection = lent[0];
  b.inputCapacity = input_.capacity();
  b.outputSection = lent[1];
  b.outputCapacity = output.capacity();
  b.sectionGeneration = ++generation_;
  return true;
}

// The sections in use stay until the helper has the larger ones: it keeps
// using them until then.
bool HelperLink::FitSections(uint32_t frameBytes, const char* call) {
  const uint32_t encoded =
      static_cast<uint32_t>(std::min<int64_t>(int64_t{frameBytes} + frameBytes / 4 + kOutputSlack, INT32_MAX));
  if (input_.capacity() >= frameBytes && output_.capacity() >= encoded) return true;
  FrameSection input;
  FrameSection output;
  DWORD error = 0;
  for (auto [section, bytes, now] : {std::tuple{&input, frameBytes, &input_}, std::tuple{&output, encoded, &output_}}) {
    if (now->capacity() >= bytes) continue;
    if (!section->Create(bytes, error)) {
      BridgeLogFormat(kLogError, bridge_text::kSectionFailedFormat, call, static_cast<unsigned long>(bytes), error);
      return false;
    }
  }
  const bool newInput = input.handle() != nullptr;
  if (newInput) std::swap(input, input_);
  if (!ShareSections(output.handle() ? output : output_, call)) {
    if (newInput) std::swap(input, input_);
    return false;
  }
  if (output.handle()) output_ = std::move(output);
  return true;
}

bool HelperLink::GrowOutput(uint32_t needed, const char* call) {
  FrameSection larger;
  DWORD error = 0;
  if (!larger.Create(needed, error)) {
    BridgeLogFormat(kLogError, bridge_text::kSectionFailedFormat, call, static_cast<unsigned long>(needed), error);
    return false;
  }
  if (!ShareSections(larger, call)) return false;
  output_ = std::move(larger);
  return true;
}

void HelperLink::LogNotCarried(uint32_t needed, const char* call) const {
  BridgeLogFormat(kLogError, bridge_text::kFrameNotCarriedFormat, call, static_cast<unsigned long>(needed),
                  static_cast<unsigned long>(output_.capacity()));
}

void HelperLink::AfterClose() {
  if (helper_ && !helper_->block().sectionsKept) ReleaseSections();
}

void HelperLink::ReleaseSections() {
  input_.Release();
  output_.Release();
}
