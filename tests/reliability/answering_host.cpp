/*
 * Feeds frames through the encoder's operations, gathers what they deliver and totals loss lines,
 * so that accepted frames can be weighed against delivered and lost ones.
 */
#include "tests/reliability/answering_host.h"

#include <cstdlib>
#include <regex>

int32_t AnsweringHost::Encode(const Bytes& frame) {
  const int32_t result = Keep(ops_.encode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size())));
  // Keeps the frame's address, not a copy: it must stay alive and unmoved until FirstAccepted has
  // read it.
  if (result == NORV_OK) accepted_.push_back(&frame);
  return result;
}

void AnsweringHost::Collect() {
  for (;;) {
    uint32_t length = static_cast<uint32_t>(buffer_.size());
    int32_t header = 0;
    const int32_t result = Keep(ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &header));
    if (result == NORV_BUFFER_TOO_SMALL) {
      // The call has put the size to grow to in length.
      buffer_.resize(length);
      continue;
    }
    if (result != NORV_OK || length == 0) return;
    stream_.insert(stream_.end(), buffer_.begin(), buffer_.begin() + length);
    ++delivered_;
  }
}

// n must not exceed accepted(): the indexing is unchecked.
Bytes AnsweringHost::FirstAccepted(size_t n) const {
  Bytes raw;
  for (size_t i = 0; i < n; ++i) raw.insert(raw.end(), accepted_[i]->begin(), accepted_[i]->end());
  return raw;
}

LossReports LossesIn(const std::vector<std::string>& errors) {
  static const std::regex line("^([0-9]+) accepted frames were lost: (.*)$");
  LossReports reports;
  for (const std::string& text : errors) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    // "2 accepted frames were lost: x" adds 2 here and "x" to causes.
    reports.frames += std::strtoul(m[1].str().c_str(), nullptr, 10);
    reports.causes.push_back(m[2].str());
  }
  return reports;
}
