// A host of Norvane.dll for the end-to-end tests: loads the library, drives
// the five operations the way a real host does, and collects the H.264 stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "norvane.h"
#include "tests/support/encoder_params.h"
#include "tests/support/norvane_library.h"

using Bytes = std::vector<uint8_t>;

// Raw I420 frames of the moving pattern (tests/support/moving_pattern.h).
struct Clip {
  int width = 0;
  int height = 0;
  std::vector<Bytes> frames;
  Bytes Raw() const;
};
Clip MovingPattern(int width, int height, int count);

EncoderParams SettingsFor(const Clip& clip, bool globalHeaders, int32_t gopSize = 12);

struct DeliveredFrame {
  Bytes data;
  int32_t hasHeader;
};

// The stand-in encoder filter's behaviour profile: filters created while it
// lives take it.
class ScopedBehaviour {
 public:
  explicit ScopedBehaviour(const std::string& profile);
  ~ScopedBehaviour();
  ScopedBehaviour(const ScopedBehaviour&) = delete;
  ScopedBehaviour& operator=(const ScopedBehaviour&) = delete;
};

class HostSession {
 public:
  explicit HostSession(const NorvaneLibrary& library);
  // The operations as NORVCreateEncoder filled them, for a library linked
  // into the test, whose session state the test can look at.
  explicit HostSession(const EncoderOps& ops) : ops_(ops) {}

  int32_t Open(const EncoderParams& params);
  // NORVEncode, then collects whatever is ready.
  int32_t Encode(const Bytes& frame);
  // The end of the stream, then collects until the library delivers nothing.
  void Finish();
  int32_t Close() { return ops_.close(); }
  // NORVGetSPSPPS with a buffer grown to the length it asks for.
  Bytes FetchParameterSets();

  // Encode every frame of the clip, then finish.
  void EncodeAll(const Clip& clip);

  const std::vector<DeliveredFrame>& delivered() const { return delivered_; }
  // The delivered frames one after another, as a host writes them.
  Bytes Stream() const;
  EncoderOps& ops() { return ops_; }

 private:
  // One NORVGetEncodedFrame; false when it delivered nothing.
  bool CollectOne();

  EncoderOps ops_{};
  void* token_ = nullptr;
  Bytes buffer_ = Bytes(64 * 1024);
  std::vector<DeliveredFrame> delivered_;
};

// What the tests' norv.cfg holds; an empty text removes the file.
void WriteConfiguration(const std::string& text);
