#include "tests/stream/stream_session.h"

#include "api/graph_handles.h"
#include "api/session_record.h"
#include "pellmark.h"
#include "stream/stream_reset.h"
#include "tests/support/log_file.h"

void PrepareStreamSession() {
  ResetStreamSplitter(encoderSession);
  encoderSession.globalSps.Clear();
  encoderSession.globalPps.Clear();
  encoderSession.stopRequested = 0;
  encoderSession.params = EncoderParams{};
  graphHandles = GraphHandles{};
  SetLogfile("norv.log");
  SetLogLevel(kLogDebug);
  TruncateLogFile();
}

Bytes Nal(uint8_t nalHeader, size_t size, uint8_t fill) {
  Bytes b{0, 0, 0, 1, nalHeader};
  b.resize(size, fill);
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

HRESULT Deliver(CSampleGrabberCB& callback, const Bytes& buffer) {
  ISampleGrabberCB* grabberCallback = &callback;
  return grabberCallback->BufferCB(0.0, const_cast<BYTE*>(buffer.data()), static_cast<LONG>(buffer.size()));
}

std::vector<std::string> LoggedTexts(const std::string& level) {
  std::vector<std::string> texts;
  for (const LogEntry& e : ReadLogFile()) {
    if (e.level == level) texts.push_back(e.text);
  }
  return texts;
}
