// Every frame the host handed over is delivered or reported lost. The encode
// operation counts the frames it answered 0 for; once the stream has failed
// (the graph reported a failure, the encoder took no frame within the slot's
// bound, or it did not finish the stream within the end's bound), those that
// did not come out of it are lost, and so is every frame the splitter could
// not store and every picture whose sample the callback dropped on a fault.
// Each call that can answer the host asks here, and the first one after a
// loss answers it.
#pragma once

#include <atomic>
#include <cstdint>

struct Session;

struct FrameLedger {
  uint32_t accepted = 0;    // frames NORVEncode answered 0 for
  uint32_t pushedBase = 0;  // the queue's counts when counting began
  uint32_t unstoredBase = 0;
  uint32_t reportedLost = 0;     // frames already answered as lost
  uint32_t faultedBase = 0;      // the callback's faulted samples when counting began
  uint32_t reportedFaulted = 0;  // ... and those already answered
  bool stalled = false;          // the slot wait ran out: the stream is failed
  bool endAwaited = false;       // the end of the stream has had its bound
  bool unfinished = false;       // ... and did not come within it: the stream is failed
  bool counting = false;         // from the opening's start of counting; off while the warm-up's frames go through
};

// Counting begins afresh: at every opening, and once the warm-up's frames are
// gone. The warm-up's own frames are not the host's: while they go through,
// nothing is counted or answered.
void StartCountingFrames(Session& session);
void StopCountingFrames(Session& session);
void CountAcceptedFrame(Session& session);

// The encoder took no frame within the bound: no further wait is worth it.
void MarkStreamStalled(Session& session);
bool StreamStalled(const Session& session);
// The host ended the stream and the encoder did not finish it within the
// bound: what has not come out by now never will.
void MarkStreamUnfinished(Session& session);

// The callback dropped a sample on a fault it did not expect: the picture
// the sample belonged to is lost. Any thread; takes no lock: the count is the
// session's faultedSamples, handed to the callback it serves.
void CountFaultedSample(std::atomic<uint32_t>& faultedSamples);

// The stream takes no more frames: a failure reported by the graph, a stall,
// or an end that did not come.
bool StreamFailed(const Session& session);

// When frames were lost since the last answer, logs the one level-2 line that
// names the cause and how many, and answers true: the caller answers
// NORV_FAILED. Takes queueLock.
bool AnswerLostFrames(Session& session);

// Logs the level-2 line that says why a failed stream takes no frame.
void LogFailedStream(const Session& session);
