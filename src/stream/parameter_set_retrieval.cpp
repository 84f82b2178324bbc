// NORVGetSPSPPS: copies the first SPS and PPS seen since load. The warm-up's
// frames were dropped when the warm-up ended, so nothing is discarded here.
#include <windows.h>

#include <cstring>

#include "stream/log_line.h"
#include "api/operations.h"
#include "api/default_session.h"
#include "common/win_handles.h"
#include "stream/stream_log_texts.h"

namespace {

void AnswerNotKnown(uint32_t* length) {
  LogLine(kLogDebug, stream_text::kNoParameterSets);
  *length = 0;
}

// A null buffer has no room: the host learns the length it needs.
void CopyParameterSets(EncoderSession& record, uint8_t* buffer, uint32_t* length) {
  uint32_t capacity = buffer == nullptr ? 0 : *length;
  CriticalSectionLock lock(&record.queueLock);
  const ByteString& sps = record.globalSps;
  const ByteString& pps = record.globalPps;
  if (sps.empty() || pps.empty()) return AnswerNotKnown(length);
  uint32_t needed = static_cast<uint32_t>(sps.size() + pps.size());
  if (needed > capacity) {
    *length = needed;
    return;
  }
  std::memcpy(buffer, sps.data(), sps.size());
  std::memcpy(buffer + sps.size(), pps.data(), pps.size());
  *length = needed;
  LogLine(kLogDebug, stream_text::kParameterSetsSizeFormat, static_cast<int>(needed));
}

}  // namespace

extern "C" int32_t NORVGetSPSPPS(void*, uint8_t* buffer, uint32_t* length) {
  LogLine(kLogDebug, stream_text::kGetSpsPpsEntry);
  if (length == nullptr) {
    LogLine(kLogError, stream_text::kNullSpsPpsLength);
  } else {
    if (buffer == nullptr) LogLine(kLogError, stream_text::kNullSpsPpsBuffer);
    CopyParameterSets(DefaultRecord(), buffer, length);
  }
  LogLine(kLogDebug, stream_text::kGetSpsPpsExit);
  return NORV_OK;
}
