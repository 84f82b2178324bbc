/*
 * Runs one encoder session through the function table and times its opening, stream and closing
 * apart. After each encode call Run collects until nothing more comes; what the encoder still
 * holds is collected after the call with null data that ends the stream. Deliveries are numbered
 * by arrival, and Latencies pairs the nth one with the nth encode call, which relies on output in
 * input order. The arrays and counters are reset at the start of Run, so one host can run sessions
 * in succession.
 */
#include "bench/bridge_host.h"

#include <algorithm>

#include "bench/bench_clock.h"
#include "tests/support/encoder_params.h"

namespace {
constexpr int32_t kGopDefault = 0;  // the encoder's default IDR period
}  // namespace

EncoderParams BenchSettings(int width, int height, bool globalHeaders) {
  return TestEncoderParams(width, height, globalHeaders, kGopDefault);
}

SessionFigures BridgeHost::Run(const EncoderParams& params, const std::vector<Bytes>& frames, int count) {
  SessionFigures f;
  encodedAt_.assign(count, 0);
  deliveredAt_.assign(count, 0);
  delivered_ = 0;
  bytes_ = 0;
  void* token = nullptr;
  {
    Stopwatch clock;
    if (ops_.init(&token, &params) != NORV_OK) return f;
    f.initMs = clock.Ms();
  }
  if (params.Flags & NORV_FLAG_GLOBAL_HEADER) FetchParameterSets();
  const uint32_t frameBytes = static_cast<uint32_t>(frames[0].size());
  const double cpuBefore = ThreadCpuMs();
  Stopwatch clock;
  int64_t lastDelivery = 0;
  bool ok = true;
  for (int k = 0; k < count && ok; ++k) {
    if (beforeFrame) beforeFrame(k);
    encodedAt_[k] = CounterNow();
    ok = ops_.encode(nullptr, nullptr, frames[k % frames.size()].data(), frameBytes) == NORV_OK;
    while (ok && CollectOne(&lastDelivery)) {
    }
  }
  ops_.encode(nullptr, nullptr, nullptr, 0);
  while (CollectOne(&lastDelivery)) {
  }
  f.streamMs = clock.MsAt(lastDelivery);
  f.hostCpuMs = ThreadCpuMs() - cpuBefore;
  {
    Stopwatch closing;
    // close() stands first so that it runs even when an encode has failed; the other order would
    // skip it and leave the session open.
    ok = ops_.close() == NORV_OK && ok;
    f.closeMs = closing.Ms();
  }
  f.delivered = delivered_;
  f.bytes = bytes_;
  f.ok = ok && delivered_ == count;
  if (delivered_ > 0) Latencies(&f);
  return f;
}

bool BridgeHost::CollectOne(int64_t* at) {
  uint32_t length = static_cast<uint32_t>(buffer_.size());
  int32_t hasHeader = 0;
  int32_t result = ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &hasHeader);
  // length now holds the size needed. The buffer keeps its new size for later frames and sessions,
  // so the second call recurs only for a still larger frame.
  if (result == NORV_BUFFER_TOO_SMALL) {
    buffer_.resize(length);
    result = ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &hasHeader);
  }
  if (result != NORV_OK || length == 0) return false;
  *at = CounterNow();
  // Frames beyond count get no time but are still counted, so Run reports the session as not ok.
  if (delivered_ < static_cast<int>(deliveredAt_.size())) deliveredAt_[delivered_] = *at;
  ++delivered_;
  bytes_ += length;
  return true;
}

void BridgeHost::FetchParameterSets() {
  uint8_t sets[256];
  uint32_t length = sizeof sets;
  ops_.getSpsPps(nullptr, sets, &length);
}

void BridgeHost::Latencies(SessionFigures* f) const {
  std::vector<double> ms;
  for (int k = 0; k < delivered_ && k < static_cast<int>(encodedAt_.size()); ++k) {
    ms.push_back(TicksToMs(deliveredAt_[k] - encodedAt_[k]));
  }
  std::sort(ms.begin(), ms.end());
  // The upper median: of 300 values, index 150 is the 151st smallest. Run calls this only after a
  // delivery, so ms is not empty.
  f->latencyMedianMs = ms[ms.size() / 2];
  f->latencyWorstMs = ms.back();
  f->cycleMs.clear();
  for (size_t k = 1; k < encodedAt_.size(); ++k) f->cycleMs.push_back(TicksToMs(encodedAt_[k] - encodedAt_[k - 1]));
  std::vector<double> cycles = f->cycleMs;
  std::sort(cycles.begin(), cycles.end());
  if (!cycles.empty()) f->cycleMedianMs = cycles[cycles.size() / 2];
}
