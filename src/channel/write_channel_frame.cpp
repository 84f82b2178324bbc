/*
 * Puts the host's frame into the shared section, copying I420 and converting other formats on the
 * way. One mapped view is kept in the session and reused for as long as the section handle stays
 * the same. Taking the slot beforehand and publishing it afterwards are the caller's part.
 */
#include "stream/log_line.h"
#include "api/session.h"
#include "channel/channel_log_texts.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "common/frame_copy.h"
#include "common/streaming_copy.h"
#include "common/win_handles.h"

namespace {

bool MappedFor(const WriterView& w, HANDLE section) { return w.view && w.section == section; }

bool MapFor(WriterView& w, HANDLE section) {
  // The old view goes first, so a failed mapping leaves the pair empty and the next call tries
  // again.
  w.view.Reset();
  w.section = nullptr;
  // A length of 0 maps the whole section, so every slot and the handover block are within reach.
  MappedView view(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return false;
  w.view = std::move(view);
  w.section = section;
  return true;
}

// A view of the session's section; null after logging why it cannot be mapped.
void* ViewOfSection(WriterView& w, HANDLE section) {
  if (!MappedFor(w, section) && !MapFor(w, section)) {
    LogLine(kLogError, channel_text::kMapFailedFormat, static_cast<int>(GetLastError()));
    return nullptr;
  }
  return w.view.get();
}

}  // namespace

bool WriteChannelFrame(Session& session, const uint8_t* buffer, uint32_t bufferLength) {
  EncoderSession& s = session.record;
  void* view = ViewOfSection(session.writerView, s.frameMapping);
  if (view == nullptr) return false;
  // With two slots and writerNext at 5, the frame goes to slot 5 & 1 = 1; with the events the
  // offset is 0.
  uint8_t* slot = static_cast<uint8_t*>(view) + NextFrameOffset(session);
  // The host's NV12 or YV12 frame becomes I420 in the same pass; its length
  // was checked against the session's size when it was handed over.
  if (session.inputFormat == NORV_FORMAT_I420) {
    if (!FrameInItsSlot(session, buffer, slot)) CopyToShared(slot, buffer, bufferLength);
  } else if (!CopyFrameToI420(static_cast<InputFormat>(session.inputFormat), buffer, bufferLength, s.params.w,
                              s.params.h, slot)) {
    LogLine(kLogError, channel_text::kNotConvertedFormat, static_cast<unsigned>(bufferLength), s.params.w, s.params.h,
            static_cast<unsigned>(session.inputFormat));
    // pendingLength keeps its former value, and HandOver gives the slot back.
    return false;
  }
  s.pendingLength = bufferLength;
  return true;
}

void MapChannelView(Session& session) {
  if (!MappedFor(session.writerView, session.record.frameMapping)) {
    MapFor(session.writerView, session.record.frameMapping);
  }
}

bool ChannelViewMapped(const Session& session) { return MappedFor(session.writerView, session.record.frameMapping); }

void* ChannelView(const Session& session) {
  return ChannelViewMapped(session) ? session.writerView.view.get() : nullptr;
}

void ReleaseChannelView(WriterView& w) {
  // Cleared before the unmapping, so ChannelViewMapped answers false even when Close fails.
  w.section = nullptr;
  if (DWORD error = w.view.Close()) {
    LogLine(kLogError, channel_text::kUnmapFailedFormat, static_cast<int>(error));
  }
}

WriterView::~WriterView() { ReleaseChannelView(*this); }
