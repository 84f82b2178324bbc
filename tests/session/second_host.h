// A host of the second interface for the end-to-end tests: one session by
// handle, its frames handed over with the host's times, every unit
// collected with its facts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "norvane.h"
#include "tests/session/host_session.h"

struct FactUnit {
  Bytes data;
  NorvFrameFacts facts;
};

// The second table, as NORVCreateEncoder2 fills it.
EncoderOps2 SecondTable(const NorvaneLibrary& library);

class SecondHost {
 public:
  explicit SecondHost(const EncoderOps2& ops) : ops_(ops) {}
  ~SecondHost();
  SecondHost(const SecondHost&) = delete;
  SecondHost& operator=(const SecondHost&) = delete;

  int32_t Open(const EncoderParams& params, uint32_t format = NORV_FORMAT_I420, int64_t frameDuration = 0);
  // Hands the frame over at hostTime, collecting and handing it over again
  // while the library says AGAIN or LOST; then collects what is ready.
  int32_t Encode(const Bytes& frame, int64_t hostTime);
  // Every frame of the clip at times start, start + step, ...; then the end
  // of the stream and every unit to its end.
  void EncodeAll(const std::vector<Bytes>& frames, int64_t start = 0, int64_t step = 1);
  // Receives until the library has nothing (its last answer).
  int32_t Collect();
  // The end of the stream, then receives until NORV_END_OF_STREAM.
  int32_t Finish();
  int32_t Close();

  NorvSession* session() const { return session_; }
  const EncoderOps2& ops() const { return ops_; }
  const std::vector<FactUnit>& units() const { return units_; }
  const std::vector<int64_t>& times() const { return times_; }
  int64_t frameDuration() const { return duration_; }
  // The units one after another, as a host writes an Annex B file.
  Bytes Stream() const;
  // Answers other than OK, AGAIN and END_OF_STREAM that receive gave.
  const std::vector<int32_t>& receiveFaults() const { return faults_; }

 private:
  // One receive, growing the buffer when asked to.
  int32_t ReceiveOne();

  EncoderOps2 ops_;
  NorvSession* session_ = nullptr;
  int64_t duration_ = 1;
  Bytes buffer_ = Bytes(64 * 1024);
  std::vector<FactUnit> units_;
  std::vector<int64_t> times_;
  std::vector<int32_t> faults_;
};
