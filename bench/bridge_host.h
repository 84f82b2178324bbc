// A host as the bridge benchmark drives Norvane.dll: open a session, encode
// every frame and collect after each one, end the stream, collect the rest,
// close; with the times a user asks about.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "norvane.h"

using Bytes = std::vector<uint8_t>;

struct SessionFigures {
  bool ok = false;
  int delivered = 0;
  uint64_t bytes = 0;
  double initMs = 0;
  double streamMs = 0;   // first NORVEncode to the last frame delivered
  double hostCpuMs = 0;  // the host thread's CPU time over the same stretch
  double closeMs = 0;
  double latencyMedianMs = 0;  // NORVEncode called -> the frame delivered
  double latencyWorstMs = 0;
  double cycleMedianMs = 0;     // from one NORVEncode call to the next
  std::vector<double> cycleMs;  // frame k: NORVEncode k to NORVEncode k + 1
};

class BridgeHost {
 public:
  explicit BridgeHost(const EncoderOps& ops) : ops_(ops) {}

  // count frames, taken from frames in turn.
  SessionFigures Run(const EncoderParams& params, const std::vector<Bytes>& frames, int count);
  // Called before frame k is handed over.
  std::function<void(int)> beforeFrame;

 private:
  bool CollectOne(int64_t* at);
  void FetchParameterSets();
  void Latencies(SessionFigures* f) const;

  EncoderOps ops_;
  Bytes buffer_ = Bytes(64 * 1024);
  std::vector<int64_t> encodedAt_, deliveredAt_;
  int delivered_ = 0;
  uint64_t bytes_ = 0;
};

EncoderParams BenchSettings(int width, int height, bool globalHeaders);
