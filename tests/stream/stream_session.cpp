/*
 * Puts the default session in a known state and supplies the buffers, delivery call and log filter
 * the stream tests share. PrepareStreamSession comes first, since the record it resets is the one
 * a test's callback writes to.
 */
#include "tests/stream/stream_session.h"

#include "api/default_session.h"
#include "pellmark.h"
#include "stream/stream_reset.h"
#include "tests/support/log_file.h"

Session& PrepareStreamSession() {
  EndDefaultSession();
  Session& session = StartDefaultSession();
  EncoderSession& s = session.record;
  ResetStreamSplitter(s);
  s.globalSps.Clear();
  s.globalPps.Clear();
  s.stopRequested = 0;
  s.params = EncoderParams{};
  SetLogfile("norv.log");
  SetLogLevel(kLogDebug);
  // Last, so that lines logged by the steps above are emptied too.
  TruncateLogFile();
  return session;
}

Bytes Nal(uint8_t nalHeader, size_t size, uint8_t fill) {
  Bytes b{0, 0, 0, 1, nalHeader};
  // size counts the five bytes already there: Nal(0x68, 7, 0xA2) ends in two fill bytes.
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
