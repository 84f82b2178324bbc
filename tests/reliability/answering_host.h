// A host that checks every answer, and what the log says it lost: the tests
// that hold the library to its promise that every frame answered NORV_OK is
// delivered or reported lost, by a call that answers NORV_FAILED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "norvane.h"

using Bytes = std::vector<uint8_t>;

// Drives the operations as a careful host does, keeping every answer.
class AnsweringHost {
 public:
  explicit AnsweringHost(const EncoderOps& ops) : ops_(ops) {}

  int32_t Open(const EncoderParams& params) { return Keep(ops_.init(&token_, &params)); }
  int32_t Encode(const Bytes& frame);
  int32_t End() { return Keep(ops_.encode(nullptr, nullptr, nullptr, 0)); }
  // Collects until the library delivers nothing (or answers a failure).
  void Collect();
  int32_t Close() { return Keep(ops_.close()); }

  size_t accepted() const { return accepted_.size(); }
  size_t delivered() const { return delivered_; }
  int failures() const { return failures_; }
  const Bytes& stream() const { return stream_; }
  // The first n accepted frames, one after another.
  Bytes FirstAccepted(size_t n) const;

 private:
  int32_t Keep(int32_t result) {
    if (result == NORV_FAILED) ++failures_;
    return result;
  }

  EncoderOps ops_;
  void* token_ = nullptr;
  Bytes buffer_ = Bytes(1 << 20);
  Bytes stream_;
  std::vector<const Bytes*> accepted_;
  size_t delivered_ = 0;
  int failures_ = 0;
};

// The loss lines among the ERROR lines: how many frames they report, and why.
struct LossReports {
  size_t frames = 0;
  std::vector<std::string> causes;
};
LossReports LossesIn(const std::vector<std::string>& errors);
