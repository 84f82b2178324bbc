/*
 * Drives the encoder's operation table as a host would and gathers the frames it hands back. Open
 * comes first, then EncodeAll, or Encode for each frame followed by Finish; both drain ready
 * output through CollectOne into delivered_, which Stream joins. The free functions and
 * ScopedBehaviour prepare a session's input and surroundings.
 */
#include "tests/session/host_session.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "tests/support/moving_pattern.h"

Bytes Clip::Raw() const {
  Bytes raw;
  for (const Bytes& f : frames) raw.insert(raw.end(), f.begin(), f.end());
  return raw;
}

Clip MovingPattern(int width, int height, int count) {
  return Clip{width, height, MovingPatternFrames(width, height, count)};
}

EncoderParams SettingsFor(const Clip& clip, bool globalHeaders, int32_t gopSize) {
  return TestEncoderParams(clip.width, clip.height, globalHeaders, gopSize);
}

namespace {

constexpr wchar_t kBehaviourVariable[] = L"NORV_SOFT_ENCODER_BEHAVIOUR";

}  // namespace

ScopedBehaviour::ScopedBehaviour(const std::string& profile) {
  // Widened char by char, so a profile must be plain ASCII. The variable is process-wide and the
  // destructor deletes it, so nested scopes do not restore the outer profile.
  SetEnvironmentVariableW(kBehaviourVariable, std::wstring(profile.begin(), profile.end()).c_str());
}

ScopedBehaviour::~ScopedBehaviour() { SetEnvironmentVariableW(kBehaviourVariable, nullptr); }

HostSession::HostSession(const NorvaneLibrary& library) {
  EXPECT_TRUE(library.loaded());
  if (library.loaded()) {
    EXPECT_EQ(library.createEncoder(&ops_), NORV_OK);
  }
}

int32_t HostSession::Open(const EncoderParams& params) { return ops_.init(&token_, &params); }

int32_t HostSession::Encode(const Bytes& frame) {
  int32_t result = ops_.encode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size()));
  // One frame in may yield none or several out, so this drains until empty; the returned result is
  // the encode call's alone.
  while (CollectOne()) {
  }
  return result;
}

bool HostSession::CollectOne() {
  uint32_t length = static_cast<uint32_t>(buffer_.size());
  int32_t hasHeader = -1;
  int32_t result = ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &hasHeader);
  // The refused call has put the needed size in length: for 70000 bytes the 65536-byte buffer
  // grows, stays grown, and the call is repeated once.
  if (result == NORV_BUFFER_TOO_SMALL) {
    buffer_.resize(length);
    length = static_cast<uint32_t>(buffer_.size());
    result = ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &hasHeader);
  }
  EXPECT_EQ(result, NORV_OK);
  // Success with length 0 means nothing is ready, which ends the callers' loops.
  if (result != NORV_OK || length == 0) return false;
  delivered_.push_back(DeliveredFrame{Bytes(buffer_.begin(), buffer_.begin() + length), hasHeader});
  return true;
}

void HostSession::Finish() {
  EXPECT_EQ(ops_.encode(nullptr, nullptr, nullptr, 0), NORV_OK);
  while (CollectOne()) {
  }
}

void HostSession::EncodeAll(const Clip& clip) {
  for (const Bytes& f : clip.frames) EXPECT_EQ(Encode(f), 0);
  Finish();
}

Bytes HostSession::FetchParameterSets() {
  // With length 0 the first call only asks for the size, yet still gets a valid pointer.
  uint8_t none = 0;
  uint32_t length = 0;
  EXPECT_EQ(ops_.getSpsPps(nullptr, &none, &length), NORV_OK);
  Bytes sets(length);
  EXPECT_EQ(ops_.getSpsPps(nullptr, sets.data(), &length), NORV_OK);
  sets.resize(length);
  return sets;
}

Bytes HostSession::Stream() const {
  Bytes stream;
  for (const DeliveredFrame& f : delivered_) stream.insert(stream.end(), f.data.begin(), f.data.end());
  return stream;
}

void WriteConfiguration(const std::string& text) {
  if (text.empty()) {
    DeleteFileA("norv.cfg");
    return;
  }
  std::ofstream out("norv.cfg", std::ios::binary | std::ios::trunc);
  out << text;
}
