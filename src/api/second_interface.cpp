// NORVCreateEncoder2 and the second interface's operations: sessions by
// handle, each unit with its facts, answers that tell the host what to do.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "api/api_log_texts.h"
#include "api/configuration.h"
#include "api/host_session.h"
#include "stream/log_line.h"
#include "api/session_closing.h"
#include "api/session_opening.h"
#include "api/session_facts.h"
#include "channel/frame_channel.h"
#include "common/frame_copy.h"
#include "common/win_handles.h"
#include "props/property_dialog.h"
#include "second_table.h"
#include "sized_record.h"
#include "stream/unit_retrieval.h"

namespace {

// The first version's sizes: a record smaller than these lacks what every
// host of the interface passes.
constexpr uint32_t kLeastOptions = offsetof(NorvOpenOptions, inputFormat) + sizeof(uint32_t);
constexpr uint32_t kLeastFrameFacts = sizeof(NorvFrameFacts);
constexpr uint32_t kLeastSessionFacts = offsetof(NorvSessionFacts, inputFormat) + sizeof(uint32_t);

int32_t RefuseUnknownSession(const char* operation) {
  LogLine(kLogError, api_text::kUnknownSessionFormat, operation);
  return NORV_BAD_ARGUMENT;
}

int32_t RefuseNull(const char* operation, const char* what) {
  LogLine(kLogError, api_text::kNullArgumentFormat, operation, what);
  return NORV_BAD_ARGUMENT;
}

int32_t RefuseSmallRecord(const char* operation, const char* record, uint32_t size, uint32_t least) {
  LogLine(kLogError, api_text::kRecordTooSmallFormat, operation, record, static_cast<unsigned>(size),
          static_cast<unsigned>(least));
  return NORV_BAD_ARGUMENT;
}

struct OpenOptions {
  uint32_t inputFormat = NORV_FORMAT_I420;
  int64_t frameDuration = 1;
};

bool ReadOptions(const NorvOpenOptions* options, OpenOptions& read, int32_t& refusal) {
  if (options == nullptr) return true;
  if (options->size < kLeastOptions) {
    refusal = RefuseSmallRecord("open", "options", options->size, kLeastOptions);
    return false;
  }
  read.inputFormat = options->inputFormat;
  if (!IsInputFormat(read.inputFormat)) {
    LogLine(kLogError, api_text::kUnknownInputFormat, static_cast<unsigned>(read.inputFormat));
    refusal = NORV_BAD_ARGUMENT;
    return false;
  }
  if (options->size >= offsetof(NorvOpenOptions, frameDuration) + sizeof options->frameDuration) {
    if (options->frameDuration < 0) {
      LogLine(kLogError, api_text::kNegativeDurationFormat, static_cast<long long>(options->frameDuration));
      refusal = NORV_BAD_ARGUMENT;
      return false;
    }
    if (options->frameDuration > 0) read.frameDuration = options->frameDuration;
  }
  return true;
}

// A session whose opening failed goes at once, unless its graph does not
// stop: releasing that would not return, so it is kept for the process.
void DropFailedOpening(std::unique_ptr<HostSession> failed) {
  bool lost = false;
  if (AnswerClose(failed->session, lost)) return;
  LogLine(kLogError, api_text::kGraphKeptFormat, "open");
  failed.release();
}

int32_t Open(NorvSession** handle, const EncoderParams* params, const NorvOpenOptions* options) {
  if (handle == nullptr) return RefuseNull("open", "the session pointer");
  *handle = nullptr;
  OpenOptions read;
  int32_t refusal = NORV_OK;
  if (!ReadOptions(options, read, refusal)) return refusal;
  HostSessionTurn turn;
  std::unique_ptr<HostSession> host(new (std::nothrow) HostSession(NextHostSessionNumber(), read.frameDuration));
  if (!host) {
    LogLine(kLogError, api_text::kSessionNotAllocated);
    return NORV_FAILED;
  }
  Session& session = host->session;
  // The tag outlives a failed opening's release, which may log.
  const std::shared_ptr<SessionLogTag> tag = session.logTag;
  SessionLogScope scope(tag.get());
  ReadConfiguration(session.carry);
  if (!SettingsUsable(params)) return NORV_BAD_ARGUMENT;
  host->asked = *params;
  session.inputFormat = read.inputFormat;
  if (!AcquireSessionObjects(session, params) || !StartSessionGraph(session)) {
    DropFailedOpening(std::move(host));
    return NORV_FAILED;
  }
  *handle = KeepHostSession(std::move(host));
  return NORV_OK;
}

int32_t AnswerOfEncode(EncodeOutcome outcome) {
  switch (outcome) {
    case EncodeOutcome::kTaken:
    case EncodeOutcome::kEnded:
      return NORV_OK;
    case EncodeOutcome::kEndedLost:
    case EncodeOutcome::kLost:
      return NORV_LOST;
    case EncodeOutcome::kQueueFull:
      return NORV_AGAIN;
    case EncodeOutcome::kAfterEnd:
      return NORV_END_OF_STREAM;
    case EncodeOutcome::kTooLong:
      return NORV_BAD_ARGUMENT;
    default:
      return NORV_FAILED;
  }
}

int32_t Encode(HostSession& host, const uint8_t* frame, uint32_t length, int64_t hostTime) {
  Session& session = host.session;
  if (frame == nullptr || length == 0) return AnswerOfEncode(EncodeFrameOutcome(&session, nullptr, 0));
  if (session.phase == SessionPhase::Open && session.record.stopRequested == 1) {
    return AnswerOfEncode(EncodeFrameOutcome(&session, frame, length));
  }
  const size_t expected = PackedFrameLength(host.asked.w, host.asked.h);
  if (length != expected) {
    LogLine(kLogError, api_text::kFrameLengthFormat, static_cast<unsigned>(length), static_cast<unsigned>(expected));
    return NORV_BAD_ARGUMENT;
  }
  if (host.anyFrame && hostTime <= host.lastTime) {
    LogLine(kLogError, api_text::kTimeNotAfterFormat, static_cast<long long>(hostTime),
            static_cast<long long>(host.lastTime));
    return NORV_BAD_ARGUMENT;
  }
  const EncodeOutcome outcome = EncodeFrameOutcome(&session, frame, length);
  if (outcome == EncodeOutcome::kTaken) {
    host.units.TakeInput(hostTime);
    host.anyFrame = true;
    host.lastTime = hostTime;
    ++host.framesIn;
  }
  return AnswerOfEncode(outcome);
}

void FillFacts(const ReceivedUnit& unit, NorvFrameFacts& out) {
  out.length = unit.length;
  out.pts = unit.facts.pts;
  out.dts = unit.facts.dts;
  out.duration = unit.facts.duration;
  out.flags = unit.facts.flags;
  out.pictureType = static_cast<int32_t>(unit.facts.type);
  out.pictureOrderCount = unit.facts.poc;
  out.inputIndex = unit.facts.inputIndex;
  out.decodeIndex = unit.facts.decodeIndex;
}

int32_t Receive(HostSession& host, uint8_t* buffer, uint32_t capacity, NorvFrameFacts* facts) {
  if (facts == nullptr) return RefuseNull("receive", "the facts record");
  if (facts->size < kLeastFrameFacts) return RefuseSmallRecord("receive", "facts", facts->size, kLeastFrameFacts);
  ReceivedUnit unit;
  const ReceiveOutcome outcome = ReceiveUnit(host.session, host.units, buffer, capacity, unit);
  NorvFrameFacts filled{};
  switch (outcome) {
    case ReceiveOutcome::kDelivered:
      ++host.framesOut;
      FillFacts(unit, filled);
      sized_record::CarryOut(filled, *facts);
      return NORV_OK;
    case ReceiveOutcome::kTooSmall:
      facts->length = unit.length;
      return NORV_BUFFER_TOO_SMALL;
    case ReceiveOutcome::kNothingYet:
      return NORV_AGAIN;
    case ReceiveOutcome::kLost:
      return NORV_LOST;
    case ReceiveOutcome::kFailed:
      return NORV_FAILED;
    case ReceiveOutcome::kEnded:
      return NORV_END_OF_STREAM;
  }
  return NORV_FAILED;
}

int32_t GetParameterSets(HostSession& host, int32_t kind, uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  if (length == nullptr) return RefuseNull("getParameterSets", "the length");
  if (kind != NORV_SETS_ANNEX_B && kind != NORV_SETS_AVCC) {
    LogLine(kLogError, api_text::kUnknownSetsKindFormat, static_cast<int>(kind));
    return NORV_BAD_ARGUMENT;
  }
  std::vector<uint8_t> sets = SessionParameterSets(host.session.record, kind == NORV_SETS_AVCC);
  if (sets.empty()) {
    *length = 0;
    if (kind == NORV_SETS_AVCC && !SessionParameterSets(host.session.record, false).empty()) {
      LogLine(kLogError, api_text::kNoDecoderConfiguration);
      return NORV_FAILED;
    }
    return NORV_AGAIN;
  }
  *length = static_cast<uint32_t>(sets.size());
  if (buffer == nullptr || sets.size() > capacity) return NORV_BUFFER_TOO_SMALL;
  std::memcpy(buffer, sets.data(), sets.size());
  return NORV_OK;
}

int32_t GetSessionFacts(HostSession& host, NorvSessionFacts* facts) {
  if (facts == nullptr) return RefuseNull("getSessionFacts", "the facts record");
  if (facts->size < kLeastSessionFacts) {
    return RefuseSmallRecord("getSessionFacts", "facts", facts->size, kLeastSessionFacts);
  }
  NorvSessionFacts filled{};
  FillSessionFacts(host, filled);
  sized_record::CarryOut(filled, *facts);
  return NORV_OK;
}

int32_t Close(HostSession* host) {
  LogLine(kLogDebug, api_text::kCloseEntry);
  HostSessionTurn turn;
  bool lost = false;
  if (!AnswerClose(host->session, lost)) return NORV_FAILED;
  host->units.Clear();
  LogLine(kLogDebug, api_text::kCloseExit);
  ReleaseHostSession(host);
  return lost ? NORV_LOST : NORV_OK;
}

// Every operation: the session looked up, its lines claimed, and nothing
// thrown past the host.
template <typename Operation>
int32_t OnSession(const char* name, NorvSession* handle, Operation operation) {
  try {
    HostSession* host = FindHostSession(handle);
    if (host == nullptr) return RefuseUnknownSession(name);
    // The tag outlives a close's release, which may log.
    const std::shared_ptr<SessionLogTag> tag = host->session.logTag;
    SessionLogScope scope(tag.get());
    return operation(*host);
  } catch (...) {
    return NORV_FAILED;
  }
}

extern "C" int32_t NorvOpen2(NorvSession** handle, const EncoderParams* params, const NorvOpenOptions* options) {
  try {
    return Open(handle, params, options);
  } catch (...) {
    return NORV_FAILED;
  }
}

extern "C" int32_t NorvEncode2(NorvSession* handle, const uint8_t* frame, uint32_t length, int64_t hostTime) {
  return OnSession("encode", handle, [&](HostSession& host) { return Encode(host, frame, length, hostTime); });
}

extern "C" int32_t NorvReceive2(NorvSession* handle, uint8_t* buffer, uint32_t capacity, NorvFrameFacts* facts) {
  return OnSession("receive", handle, [&](HostSession& host) { return Receive(host, buffer, capacity, facts); });
}

extern "C" int32_t NorvGetParameterSets2(NorvSession* handle, int32_t kind, uint8_t* buffer, uint32_t capacity,
                                         uint32_t* length) {
  return OnSession("getParameterSets", handle,
                   [&](HostSession& host) { return GetParameterSets(host, kind, buffer, capacity, length); });
}

extern "C" int32_t NorvGetSessionFacts2(NorvSession* handle, NorvSessionFacts* facts) {
  return OnSession("getSessionFacts", handle, [&](HostSession& host) { return GetSessionFacts(host, facts); });
}

extern "C" int32_t NorvClose2(NorvSession* handle) {
  return OnSession("close", handle, [&](HostSession& host) { return Close(&host); });
}

}  // namespace

extern "C" int32_t NORVCreateEncoder2(EncoderOps2* ops) {
  EncoderOps2 filled{};
  filled.open = NorvOpen2;
  filled.encode = NorvEncode2;
  filled.receive = NorvReceive2;
  filled.getParameterSets = NorvGetParameterSets2;
  filled.getSessionFacts = NorvGetSessionFacts2;
  filled.close = NorvClose2;
  if (!FillSecondTable(ops, filled)) {
    LogLine(kLogError, api_text::kSecondTableRefused);
    return NORV_BAD_ARGUMENT;
  }
  return NORV_OK;
}
