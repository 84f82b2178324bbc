// NORVInit: opens the process's default session, the one the operations act on.
#include <windows.h>

#include <cstring>

#include "api/api_log_texts.h"
#include "api/com_apartment.h"
#include "api/configuration.h"
#include "api/default_session.h"
#include "stream/log_line.h"
#include "api/operations.h"
#include "api/session_closing.h"
#include "api/session_opening.h"
#include "api/session_values.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "channel/warm_up.h"
#include "common/win_handles.h"
#include "raw_frame.h"
#include "graph/assemble_graph.h"
#include "stream/stream_reset.h"

namespace {

// A new section: a frame's bytes, or the slots and the block of the handover
// the library offers (PlanFrameSection). One that exists already belongs to a
// handle we do not own and may be smaller than a frame: the opening refuses it.
// A session of the second interface has an unnamed one.
bool CreateFrameSection(Session& session) {
  EncoderSession& s = session.record;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const uint64_t bytes = PlanFrameSection(s);
  UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE,
                                          static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes),
                                          session.namedChannel ? s.mappingName : nullptr));
  if (!section) {
    LogLine(kLogError, api_text::kSectionNotCreatedFormat, static_cast<long long>(s.frameSize),
            static_cast<unsigned long>(GetLastError()));
    return false;
  }
  if (session.namedChannel && GetLastError() == ERROR_ALREADY_EXISTS) {
    LogLine(kLogError, api_text::kSectionTaken);
    return false;
  }
  session.frameMapping.Reset(section.Release());
  return true;
}

// Decides the warm-up alone. With the flag set and a bit rate of 0 there is no warm-up, yet
// OpenSession still sets globalHeaders.
bool WantsGlobalHeaders(const EncoderParams& p) { return p.bit_rate != 0 && (p.Flags & NORV_FLAG_GLOBAL_HEADER) != 0; }

// The default session's opening, in order; false after the line that names
// the step that failed, with what was acquired kept for the close.
bool AcquireSession(Session& session, void** tokenOut, const EncoderParams* hostParams) {
  if (!AcquireSessionObjects(session, hostParams)) return false;
  if (tokenOut == nullptr) {
    LogLine(kLogError, api_text::kNullToken);
    return false;
  }
  void* token = session.token.Issue();
  if (token == nullptr) {
    LogLine(kLogError, api_text::kTokenNotAllocated);
    return false;
  }
  *tokenOut = token;
  return StartSessionGraph(session);
}

int32_t OpenSession(void** tokenOut, const EncoderParams* hostParams) {
  // Outside the calling order: the open session is left exactly as it is.
  Session* held = DefaultSession();
  if (held != nullptr && held->phase == SessionPhase::Open) {
    LogLine(kLogError, api_text::kAlreadyOpen);
    return NORV_FAILED;
  }
  ReadConfiguration(DefaultCarry());
  if (!SettingsUsable(hostParams)) return NORV_FAILED;
  // A failed opening's objects go now; a worker it left is still the close's
  // to join.
  UniqueHandle leftWorker;
  if (held != nullptr) {
    if (!CloseSession(*held)) return NORV_FAILED;
    leftWorker = std::move(held->leftPropertyWorker);
    EndDefaultSession();
  }
  Session& session = StartDefaultSession();
  session.leftPropertyWorker = std::move(leftWorker);
  return AcquireSession(session, tokenOut, hostParams) ? NORV_OK : NORV_FAILED;
}

}  // namespace

// Settings the arithmetic or the frame section cannot take are refused before
// anything is created; the level-2 line names the cause.
bool SettingsUsable(const EncoderParams* p) {
  if (p == nullptr) {
    LogLine(kLogError, api_text::kNullSettings);
    return false;
  }
  if (p->time_base_den == 0) {
    LogLine(kLogError, api_text::kZeroTimeBase);
    return false;
  }
  if (p->w <= 0 || p->h <= 0) {
    LogLine(kLogError, api_text::kBadFrameSizeFormat, p->w, p->h);
    return false;
  }
  const int64_t frameBytes = ComputeSessionValues(*p).frameSize;
  if (!RawFrameFits(frameBytes)) {
    LogLine(kLogError, api_text::kFrameTooLargeFormat, p->w, p->h, static_cast<long long>(frameBytes),
            static_cast<long>(NORV_MAX_FRAME_BYTES));
    return false;
  }
  wchar_t probe[kSessionNameLength];
  if (!FormatChannelName(probe, kMappingNameFormat, GetCurrentProcessId())) {
    LogLine(kLogError, api_text::kProcessIdTooLongFormat, static_cast<unsigned>(GetCurrentProcessId()));
    return false;
  }
  return true;
}

bool AcquireSessionObjects(Session& session, const EncoderParams* hostParams) {
  EncoderSession& s = session.record;
  DeriveSessionValues(s, hostParams);
  s.graph = &session.graph;
  s.processId = GetCurrentProcessId();
  if (session.namedChannel) FormatChannelName(s.mappingName, kMappingNameFormat, s.processId);
  if (!CreateFrameSection(session)) return false;
  if (!CreateChannelEvents(session)) return false;
  if (!session.com.Join()) {
    LogLine(kLogError, api_text::kComNotInitialised);
    return false;
  }
  if (!AssembleGraph(session)) return false;
  LogEncoderParams(hostParams);
  ResetStreamSplitter(s);
  // A host that asked for global headers takes the sets out of band, with or
  // without the warm-up that fetches them early.
  s.globalHeaders = (s.params.Flags & NORV_FLAG_GLOBAL_HEADER) != 0 ? 1 : 0;
  ResetSessionState(session);
  MapChannelView(session);
  s.stopRequested = 0;
  return true;
}

bool StartSessionGraph(Session& session) {
  HRESULT run = session.graph.mediaControl->Run();
  if (FAILED(run)) {
    LogLine(kLogError, api_text::kRunFailedFormat, static_cast<unsigned long>(run));
    return false;
  }
  if (run == S_OK) session.graphRunning = true;
  session.phase = SessionPhase::Open;

  if (WantsGlobalHeaders(session.record.params)) {
    // The priming frames are halved when memory is short; they are not the
    // host's, and the host's first short frame is still named.
    session.shortFrameLogged = true;
    WarmUpParameterSets(session);
    session.shortFrameLogged = false;
  } else {
    LogLine(kLogDebug, api_text::kNoWarmUp);
  }
  return true;
}

void LogEncoderParams(const EncoderParams* hostParams) {
  static const char* const kNames[] = {"w",
                                       "h",
                                       "time_base_num",
                                       "time_base_den",
                                       "sample_aspect_ratio_den",
                                       "sample_aspect_ratio_num",
                                       "bit_rate",
                                       "bit_rate_tolerance",
                                       "max_b_frames",
                                       "gop_size",
                                       "Flags"};
  int32_t fields[11];
  static_assert(sizeof fields == sizeof(EncoderParams), "eleven fields");
  std::memcpy(fields, hostParams, sizeof fields);
  for (int i = 0; i < 11; ++i) {
    LogLine(kLogDebug, api_text::kParamFormat, kNames[i], static_cast<int>(fields[i]));
  }
}

extern "C" int32_t NORVInit(void** tokenOut, const EncoderParams* hostParams) {
  return OpenSession(tokenOut, hostParams);
}
