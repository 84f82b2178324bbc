// The frame channel's writing side: a mailbox made of the section
// "%d_process" and the manual-reset events "%d_r_event" (a frame or the end
// waits for the reader) and "%d_w_event" (the slot may be written). With a
// reader that takes the handover by words (channel/handover_writer.h) the
// section holds two frames and the events only wake a side that sleeps.
#pragma once

#include <windows.h>

#include <cstdint>

#include "channel_names.h"
#include "common/win_handles.h"
#include "session_head.h"

struct Session;

// Prints format with the process id in signed decimal into a name field.
// False, and name untouched, when the name with its NUL does not fit.
bool FormatChannelName(wchar_t (&name)[kSessionNameLength], const wchar_t* format, uint32_t processId);

// Names the two events from the record's processId and creates them into
// the session's readyEvent and freeEvent. False after the one level-2 line
// that names the failure: the names do not fit (then nothing is created), an
// event of the name exists already (which is not taken over), or the system
// error of the call that failed.
bool CreateChannelEvents(Session& session);

// Copies a frame into the section, at the slot of the next frame (the
// section's start with the events), and sets pendingLength. False after
// logging why. The caller holds the slot and has checked the length. The view
// it maps stays mapped until ReleaseChannelView.
bool WriteChannelFrame(Session& session, const uint8_t* buffer, uint32_t bufferLength);

// The writer's view, mapped when the session opens (or at its first write)
// and kept until the session closes: a fresh view per frame would pay its
// page faults on every copy. It belongs to the section handle it was made
// from. Unmapped when it goes (ReleaseChannelView).
struct WriterView {
  WriterView() = default;
  WriterView(const WriterView&) = delete;
  WriterView& operator=(const WriterView&) = delete;
  ~WriterView();

  HANDLE section = nullptr;
  MappedView view;
};

// Maps the writer's view ahead of the first write. A failure is left to that
// write, which tries again and logs it.
void MapChannelView(Session& session);
// The view of the session's section is mapped: writing a frame cannot fail.
bool ChannelViewMapped(const Session& session);
// The writer's view of the session's section, or null when it is not mapped.
void* ChannelView(const Session& session);
// Unmaps the view, before the session's section is closed; a failure is
// logged.
void ReleaseChannelView(WriterView& view);

// What the encode operation did, for the answers of either host interface.
enum class EncodeOutcome {
  kTaken,       // the frame is handed over
  kEnded,       // the end of the stream is handed over
  kEndedLost,   // ... and a loss before it was answered
  kAfterEnd,    // a frame after the end: refused
  kTooLong,     // longer than the session's frames: refused
  kQueueFull,   // not taken while the host has not collected
  kLost,        // not taken: a loss since the last answer was answered
  kFailed,      // the stream takes no more frames
  kNotWritten,  // the frame could not be written into the channel
  kNoSession,   // no session is open
};

// The encode operation on a session, or on none.
EncodeOutcome EncodeFrameOutcome(Session* session, const uint8_t* buffer, uint32_t bufferLength);
// NORVEncode's answer to an outcome.
int32_t FirstInterfaceAnswer(EncodeOutcome outcome);
// NORVEncode is this on the default session.
int32_t EncodeFrame(Session* session, const uint8_t* buffer, uint32_t bufferLength);

// The longest the encode operation waits for the slot: far above any frame's
// time in an encoder that works, short enough to give a host its thread back
// from one that hung.
constexpr DWORD kSlotWaitBoundMs = 5000;

// The frame queue's bound, whichever comes first: well inside a 32-bit
// process's 2 GB, beside the host's own buffers and the section, and ten
// seconds of 30 frames/s for a host that collects late.
constexpr uint32_t kQueuedFramesBound = 300;
constexpr uint64_t kQueuedBytesBound = 256ull * 1024 * 1024;
