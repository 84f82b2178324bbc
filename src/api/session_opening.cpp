// NORVInit: opens the process's one encoding session.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "api/api_log_texts.h"
#include "api/com_apartment.h"
#include "api/configuration.h"
#include "api/graph_handles.h"
#include "api/log_line.h"
#include "api/operations.h"
#include "api/session_lifecycle.h"
#include "api/session_opening.h"
#include "api/session_record.h"
#include "api/session_state.h"
#include "api/session_token.h"
#include "api/session_values.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "channel/warm_up.h"
#include "common/win_handles.h"
#include "raw_frame.h"
#include "graph/assemble_graph.h"
#include "stream/stream_reset.h"

namespace {

// Settings the arithmetic or the frame section cannot take are refused before
// anything is created; the level-2 line names the cause.
bool SettingsUsable(const EncoderParams* p) {
  if (p == nullptr) {
    LogText(kLogError, api_text::kNullSettings);
    return false;
  }
  if (p->time_base_den == 0) {
    LogText(kLogError, api_text::kZeroTimeBase);
    return false;
  }
  if (p->w <= 0 || p->h <= 0) {
    LogFormat(kLogError, api_text::kBadFrameSizeFormat, p->w, p->h);
    return false;
  }
  const int64_t frameBytes = ComputeSessionValues(*p).frameSize;
  if (!RawFrameFits(frameBytes)) {
    LogFormat(kLogError, shared_text::kFrameTooLargeFormat, p->w, p->h, static_cast<long long>(frameBytes),
              static_cast<long>(NORV_MAX_FRAME_BYTES));
    return false;
  }
  wchar_t probe[kSessionNameLength];
  if (!FormatChannelName(probe, kMappingNameFormat, GetCurrentProcessId())) {
    LogFormat(kLogError, api_text::kProcessIdTooLongFormat, static_cast<unsigned>(GetCurrentProcessId()));
    return false;
  }
  return true;
}

// A new section: a frame's bytes, or the slots and the block of the handover
// the library offers (PlanFrameSection). One that exists already belongs to a
// handle we do not own and may be smaller than a frame: the opening refuses it.
bool CreateFrameSection() {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const uint64_t bytes = PlanFrameSection();
  UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE,
                                          static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes),
                                          encoderSession.mappingName));
  if (!section) {
    LogFormat200(kLogError, api_text::kSectionNotCreatedFormat, static_cast<long long>(encoderSession.frameSize),
                 static_cast<unsigned long>(GetLastError()));
    return false;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    LogText(kLogError, api_text::kSectionTaken);
    return false;
  }
  encoderSession.frameMapping = section.Release();
  return true;
}

bool WantsGlobalHeaders(const EncoderParams& p) { return p.bit_rate != 0 && (p.Flags & NORV_FLAG_GLOBAL_HEADER) != 0; }

int32_t OpenSession(void** tokenOut, const EncoderParams* hostParams) {
  // Outside the calling order: the open session is left exactly as it is.
  if (sessionPhase == SessionPhase::Open) {
    LogText(kLogError, api_text::kAlreadyOpen);
    return NORV_FAILED;
  }
  ReadConfiguration();
  if (!SettingsUsable(hostParams)) return NORV_FAILED;
  if (sessionPhase == SessionPhase::FailedOpening && CloseSession() != 0) return NORV_FAILED;

  sessionPhase = SessionPhase::FailedOpening;
  DeriveSessionValues(hostParams);
  encoderSession.graph = &graphHandles;
  encoderSession.processId = GetCurrentProcessId();
  FormatChannelName(encoderSession.mappingName, kMappingNameFormat, encoderSession.processId);
  if (!CreateFrameSection()) return NORV_FAILED;
  if (int failed = CreateChannelEvents()) {
    if (failed == ERROR_ALREADY_EXISTS) {
      LogText(kLogError, api_text::kEventTaken);
    } else {
      LogFormat200(kLogError, api_text::kEventsNotCreatedFormat, failed);
    }
    return NORV_FAILED;
  }
  if (!JoinComApartment()) {
    LogText(kLogError, api_text::kComNotInitialised);
    return NORV_FAILED;
  }
  if (AssembleGraph() != 0) return NORV_FAILED;
  LogEncoderParams(hostParams);
  ResetStreamSplitter(encoderSession);
  // A host that asked for global headers takes the sets out of band, with or
  // without the warm-up that fetches them early.
  encoderSession.globalHeaders = (encoderSession.params.Flags & NORV_FLAG_GLOBAL_HEADER) != 0 ? 1 : 0;
  ResetSessionState();
  MapChannelView();
  encoderSession.stopRequested = 0;
  if (tokenOut == nullptr) {
    LogText(kLogError, api_text::kNullToken);
    return NORV_FAILED;
  }
  void* token = IssueSessionToken();
  if (token == nullptr) {
    LogText(kLogError, api_text::kTokenNotAllocated);
    return NORV_FAILED;
  }
  *tokenOut = token;

  HRESULT run = graphHandles.mediaControl->Run();
  if (FAILED(run)) {
    LogFormat200(kLogError, api_text::kRunFailedFormat, static_cast<unsigned long>(run));
    return NORV_FAILED;
  }
  if (run == S_OK) graphRunning = 1;
  sessionPhase = SessionPhase::Open;

  if (WantsGlobalHeaders(encoderSession.params)) {
    // The priming frames are halved when memory is short; they are not the
    // host's, and the host's first short frame is still named.
    sessionState.shortFrameLogged = true;
    WarmUpParameterSets();
    sessionState.shortFrameLogged = false;
  } else {
    LogText(kLogDebug, api_text::kNoWarmUp);
  }
  return NORV_OK;
}

}  // namespace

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
    char text[100];
    int n = std::snprintf(text, sizeof text, api_text::kParamFormat, kNames[i], static_cast<int>(fields[i]));
    Log(kLogDebug, text, n);
  }
}

extern "C" int32_t NORVInit(void** tokenOut, const EncoderParams* hostParams) {
  return OpenSession(tokenOut, hostParams);
}
