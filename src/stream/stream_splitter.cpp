#include "stream/stream_splitter.h"

#include <cstring>
#include <memory>

#include "common/h264/nal_types.h"
#include "common/h264/sample_reading.h"
#include "common/h264/start_codes.h"
#include "pellmark.h"
#include "stream/allocation.h"
#include "stream/log_line.h"
#include "stream/stream_log_texts.h"

namespace {

struct FrameRelease {
  void operator()(EncodedFrame* frame) const { EncodedFrame::Release(frame); }
};
using FrameOwner = std::unique_ptr<EncodedFrame, FrameRelease>;

// A failed append leaves the string as it was: the bytes are dropped whole.
bool AppendOrDrop(ByteString& to, const uint8_t* bytes, size_t size) {
  if (to.Append(bytes, size)) return true;
  LogLine(kLogError, stream_text::kBufferNotAppended);
  return false;
}

// The first one of a session is kept whole, and also handed out of band.
// A copy that fails is retried with the next one.
bool KeepFirst(ByteString& session, ByteString& global, const uint8_t* bytes, size_t size) {
  if (session.empty() && !session.Assign(bytes, size)) return false;
  return !global.empty() || session.empty() || global.Assign(session);
}

// A set joins the store once its access unit is known; the first change of
// the session is logged, since out-of-band headers then no longer describe
// the stream.
bool StoreSet(SplitterState& state, const uint8_t* unit, size_t size, size_t header) {
  ParameterSetStore::Kept kept = state.sets.Keep(unit, size, header);
  if (kept == ParameterSetStore::Kept::Changed && state.setsChangeLogged == 0) {
    state.setsChangeLogged = 1;
    LogLine(kLogError, stream_text::kParameterSetsChanged);
  }
  return kept != ParameterSetStore::Kept::NotKept;
}

// Every unit in a run of whole units, each taken from its start code.
template <typename Visit>
void ForEachUnit(const uint8_t* units, size_t size, Visit visit) {
  h264::NalUnitReader reader(units, size);
  for (h264::NalUnitSpan nal; reader.Next(nal);) visit(units + nal.begin, nal.end - nal.begin, nal.header - nal.begin);
}

bool HasSet(const uint8_t* units, size_t size, int type, int id) {
  bool found = false;
  ForEachUnit(units, size, [&](const uint8_t* unit, size_t unitSize, size_t header) {
    found = found || (h264::NalTypeOf(unit[header]) == type && ParameterSetId(unit, unitSize, header) == id);
  });
  return found;
}

// The first `frameEnd` bytes of the pending frame, with the first `setsEnd`
// bytes of its sets: what is saved when held units begin the next frame.
struct FrameExtent {
  size_t frameEnd;
  size_t setsEnd;
};

// What an IDR frame that lacks them needs to decode on its own, by the rule
// of common/h264/frame_header.h.
struct IdrSets {
  const ByteString* sps = nullptr;
  const ByteString* pps = nullptr;
};

IdrSets MissingIdrSets(const SplitterState& state, const FrameExtent& extent) {
  const uint8_t* own = state.pendingSets.data();
  h264::HeaderAdditions added =
      h264::AddedToHeader(state.sets.ids(), state.pendingIdr != 0, state.pendingPpsId, state.globalHeaders != 0,
                          [&](int type, int id) { return HasSet(own, extent.setsEnd, type, id); });
  return IdrSets{state.sets.Sps(added.spsId), state.sets.Pps(added.ppsId)};
}

// The frame's own sets, with what an IDR frame lacks: its SPS in front, its
// PPS behind, so that each set comes after the one it refers to.
bool BuildHeader(const SplitterState& state, const FrameExtent& extent, ByteString& header) {
  IdrSets missing = MissingIdrSets(state, extent);
  const uint8_t* own = state.pendingSets.data();
  if (missing.sps == nullptr && missing.pps == nullptr) {
    if (header.Assign(own, extent.setsEnd)) return true;
    LogLine(kLogError, stream_text::kHeaderNotCopied);
    return false;
  }
  size_t spsSize = missing.sps != nullptr ? missing.sps->size() : 0;
  size_t ppsSize = missing.pps != nullptr ? missing.pps->size() : 0;
  if (header.Reserve(spsSize + extent.setsEnd + ppsSize)) {
    if (missing.sps != nullptr) header.Append(missing.sps->data(), spsSize);
    header.Append(own, extent.setsEnd);
    if (missing.pps != nullptr) header.Append(missing.pps->data(), ppsSize);
    return true;
  }
  LogLine(kLogError, stream_text::kParameterSetsNotJoined);
  return false;
}

// The pending frame's marks, for a frame that has no bytes yet.
void BeginPendingMarks(SplitterState& state) {
  state.pendingBegun = 0;
  state.pendingLost = 0;
  state.pendingIdr = 0;
  state.pendingPpsId = -1;
  state.headerOffset = 0;
}

// A frame lacking bytes it should hold is not its access unit: it is lost,
// counted once, so that the host hears of it at its next call.
void LosePendingFrame(SplitterState& state) {
  if (state.pendingLost != 0) return;
  state.pendingLost = 1;
  state.frames.CountUnstored();
}

// The extent leaves the pending frame; what is left, held units included,
// moves to the front.
void TakeOutExtent(SplitterState& state, const FrameExtent& extent) {
  state.pendingFrame.EraseFront(extent.frameEnd);
  state.pendingSets.EraseFront(extent.setsEnd);
  state.heldFrom -= extent.frameEnd < state.heldFrom ? extent.frameEnd : state.heldFrom;
  state.heldSetsFrom -= extent.setsEnd < state.heldSetsFrom ? extent.setsEnd : state.heldSetsFrom;
  BeginPendingMarks(state);
}

// Queues the extent's bytes as a frame and takes them out of the pending
// one. A lost frame is taken out without being queued.
bool SaveFrame(SplitterState& state, const FrameExtent& extent) {
  if (state.pendingLost != 0) {
    TakeOutExtent(state, extent);
    return true;
  }
  LogLine(kLogDebug, stream_text::kSavingFrame);
  FrameOwner frame(EncodedFrame::Create());
  if (!frame) {
    LogLine(kLogError, stream_text::kFrameRecordNotAllocated);
    return false;
  }
  frame->sampleLength = state.lastSampleLength;
  if (!BuildHeader(state, extent, frame->header)) return false;
  frame->hasHeader = state.prependHeader != 0 || !frame->header.empty() ? 1 : 0;
  const uint8_t* own = state.pendingFrame.data();
  size_t ownSize = extent.frameEnd;
  size_t headerSize = frame->header.size();
  size_t headerOffset = headerSize == 0 ? 0 : state.headerOffset;
  uint64_t total = uint64_t{headerSize} + ownSize;
  // A frame the 32-bit length cannot describe is as undeliverable as one
  // whose bytes could not be allocated.
  if (total > UINT32_MAX) {
    LogLine(kLogError, stream_text::kFrameDataNotAllocated);
    return false;
  }
  frame->data = state.frames.TakeSpare(static_cast<size_t>(total), &frame->capacity);
  if (frame->data == nullptr) {
    frame->data = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(total)));
    frame->capacity = static_cast<size_t>(total);
  }
  if (frame->data == nullptr) {
    LogLine(kLogError, stream_text::kFrameDataNotAllocated);
    return false;
  }
  frame->length = static_cast<uint32_t>(total);
  frame->headerOffset = static_cast<uint32_t>(headerOffset);
  std::memcpy(frame->data, own, headerOffset);
  if (headerSize != 0) std::memcpy(frame->data + headerOffset, frame->header.data(), headerSize);
  std::memcpy(frame->data + headerOffset + headerSize, own + headerOffset, ownSize - headerOffset);

  state.frames.PushBack(frame.release());
  TakeOutExtent(state, FrameExtent{extent.frameEnd, extent.setsEnd});
  state.prependHeader = 0;
  return true;
}

void StartHolding(SplitterState& state) {
  if (state.holding != 0) return;
  state.holding = 1;
  state.heldBegun = 0;
  state.heldLost = 0;
  state.heldFrom = state.pendingFrame.size();
  state.heldSetsFrom = state.pendingSets.size();
}

// The held sets join the store once their access unit is known.
void StoreHeldSets(SplitterState& state) {
  size_t from = state.heldSetsFrom < state.pendingSets.size() ? state.heldSetsFrom : state.pendingSets.size();
  ForEachUnit(state.pendingSets.data() + from, state.pendingSets.size() - from,
              [&](const uint8_t* unit, size_t size, size_t header) {
                if (StoreSet(state, unit, size, header)) return;
                bool sps = h264::NalTypeOf(unit[header]) == h264::kNalSps;
                LogLine(kLogError, sps ? stream_text::kSpsNotKept : stream_text::kPpsNotKept);
              });
}

// The held units belong to the pending frame after all, or are all that is
// left of it once the frame before them is saved.
void JoinHeldUnits(SplitterState& state) {
  if (state.holding == 0) return;
  state.holding = 0;
  if (state.heldBegun != 0 && state.pendingBegun == 0) {
    state.pendingBegun = 1;
    state.lastSampleLength = state.heldSampleLength;
  }
  if (state.heldLost != 0) LosePendingFrame(state);
  state.heldLost = 0;
  StoreHeldSets(state);
}

// The held units belong to an access unit that is lost: their sets still go
// to the store, their bytes go.
void DropHeldUnits(SplitterState& state) {
  if (state.holding == 0) return;
  state.holding = 0;
  state.heldLost = 0;
  StoreHeldSets(state);
  state.pendingFrame.Truncate(state.heldFrom);
  state.pendingSets.Truncate(state.heldSetsFrom);
}

// The frame before a new access unit could not be saved: it stays pending,
// to be offered again when the next one begins, and the new one is lost.
void LoseBegunAccessUnit(SplitterState& state) {
  state.frames.CountUnstored();
  state.droppingAccessUnit = 1;
}

// A new access unit: the pending frame goes to the queue. One that holds
// nothing but sets is no frame; its sets go to the next one.
bool BeginAccessUnit(SplitterState& state) {
  state.droppingAccessUnit = 0;
  if (state.pendingFrame.empty() && state.pendingLost == 0) {
    BeginPendingMarks(state);
    return true;
  }
  if (SaveFrame(state, FrameExtent{state.pendingFrame.size(), state.pendingSets.size()})) return true;
  LoseBegunAccessUnit(state);
  return false;
}

// The held units begin the next access unit: what came before them is the
// frame. When it cannot be saved the held units go with the lost access unit.
bool BeginAccessUnitAtHeld(SplitterState& state) {
  state.droppingAccessUnit = 0;
  FrameExtent before{state.heldFrom, state.heldSetsFrom};
  if (before.frameEnd == 0 && state.pendingLost == 0) {
    BeginPendingMarks(state);
  } else if (!SaveFrame(state, before)) {
    DropHeldUnits(state);
    LoseBegunAccessUnit(state);
    return false;
  }
  JoinHeldUnits(state);
  return true;
}

// One buffer's units, in order. Consecutive units bound for the same place
// are appended with one copy (a run); the run is appended before anything
// else changes the frame.
class BufferSplit {
 public:
  BufferSplit(SplitterState& state, const uint8_t* bytes, int32_t n) : state_(state), bytes_(bytes), n_(n) {}

  // The unit [begin, end), its NAL header byte at `header`.
  void Take(size_t begin, size_t header, size_t end) {
    h264::Placement placement = state_.cutter.Take(bytes_ + header, end - header);
    int type = h264::NalTypeOf(bytes_[header]);
    bool set = type == h264::kNalSps || type == h264::kNalPps;
    if (state_.droppingAccessUnit != 0 && placement == h264::Placement::Continues) {
      // A unit of the lost access unit, and the units held before it.
      AppendRun();
      DropHeldUnits(state_);
      if (set) KeepSet(begin, header, end, type, placement, SetPlace::StoreOnly);
      return;
    }
    if (set) return TakeSet(begin, header, end, type, placement);
    TakeFrameData(begin, header, end, placement);
  }

  // After the buffer's last unit.
  void Finish() { AppendRun(); }

 private:
  enum class Place { Pending, Held };

  // Where a set goes: with the held units (to the store once their access
  // unit is known), with the frame being assembled, or only to the store.
  enum class SetPlace { Held, Frame, StoreOnly };

  void TakeSet(size_t begin, size_t header, size_t end, int type, h264::Placement placement) {
    AppendRun();
    KeepSet(begin, header, end, type, placement,
            placement == h264::Placement::Holds ? SetPlace::Held : SetPlace::Frame);
  }

  // The session's first of its kind is also kept whole. A set that begins an
  // access unit whose frame before cannot be saved is dropped with it.
  void KeepSet(size_t begin, size_t header, size_t end, int type, h264::Placement placement, SetPlace place) {
    const uint8_t* unit = bytes_ + begin;
    size_t size = end - begin;
    bool sps = type == h264::kNalSps;
    LogLine(kLogDebug, sps ? stream_text::kGotSps : stream_text::kGotPps);
    bool kept =
        sps ? KeepFirst(state_.sps, state_.globalSps, unit, size) : KeepFirst(state_.pps, state_.globalPps, unit, size);
    if (place == SetPlace::Held) StartHolding(state_);
    if (place == SetPlace::Frame && placement == h264::Placement::Begins && !BeginAccessUnit(state_)) return;
    if (place != SetPlace::StoreOnly) kept = state_.pendingSets.Append(unit, size) && kept;
    if (place != SetPlace::Held) kept = StoreSet(state_, unit, size, header - begin) && kept;
    if (!kept) LogLine(kLogError, sps ? stream_text::kSpsNotKept : stream_text::kPpsNotKept);
  }

  void TakeFrameData(size_t begin, size_t header, size_t end, h264::Placement placement) {
    switch (placement) {
      case h264::Placement::Begins:
        AppendRun();
        LogLine(kLogDebug, stream_text::kGotFrameData);
        if (!BeginAccessUnit(state_)) return;
        OpenRun(Place::Pending, begin, header, end);
        break;
      case h264::Placement::BeginsAtHeld:
        AppendRun();
        LogLine(kLogDebug, stream_text::kGotFrameData);
        if (!BeginAccessUnitAtHeld(state_)) return;
        OpenRun(Place::Pending, begin, header, end);
        break;
      case h264::Placement::BeginsAfterHeld:
        AppendRun();
        LogLine(kLogDebug, stream_text::kGotFrameData);
        if (state_.droppingAccessUnit != 0) {
          DropHeldUnits(state_);
        } else {
          JoinHeldUnits(state_);
        }
        if (!BeginAccessUnit(state_)) return;
        OpenRun(Place::Pending, begin, header, end);
        break;
      case h264::Placement::Continues:
        if (state_.holding != 0) {
          AppendRun();
          JoinHeldUnits(state_);
        }
        if (!runOpen_) {
          LogLine(kLogDebug, stream_text::kGotFrameData);
          OpenRun(Place::Pending, begin, header, end);
        }
        break;
      case h264::Placement::Holds:
        if (state_.holding == 0) {
          AppendRun();
          StartHolding(state_);
        }
        if (!runOpen_) {
          LogLine(kLogDebug, stream_text::kGotFrameData);
          OpenRun(Place::Held, begin, header, end);
        }
        break;
    }
    runEnd_ = end;
    if (placement != h264::Placement::Holds) NoteSlice(header);
  }

  void NoteSlice(size_t header) {
    if (h264::RoleOfType(h264::NalTypeOf(bytes_[header])) != h264::NalRole::Slice) return;
    if (h264::NalTypeOf(bytes_[header]) == h264::kNalIdrSlice) state_.pendingIdr = 1;
    const h264::SliceHeader& slice = state_.cutter.lastSlice();
    if (state_.pendingPpsId < 0 && slice.valid) state_.pendingPpsId = slice.ppsId;
  }

  // The first unit of a frame's own bytes, or of the held ones, dates them
  // by its buffer, also when its bytes then cannot be appended.
  void OpenRun(Place place, size_t begin, size_t header, size_t end) {
    int32_t& begun = place == Place::Pending ? state_.pendingBegun : state_.heldBegun;
    if (begun == 0) {
      begun = 1;
      (place == Place::Pending ? state_.lastSampleLength : state_.heldSampleLength) = n_;
    }
    runOpen_ = true;
    place_ = place;
    runBegin_ = begin;
    bool delimiter = h264::NalTypeOf(bytes_[header]) == h264::kNalDelimiter;
    leadingDelimiter_ = place == Place::Pending && delimiter ? end - begin : 0;
  }

  // Held units follow the pending frame's bytes in the same string. Bytes
  // that cannot be appended lose the frame they belong to.
  void AppendRun() {
    if (!runOpen_) return;
    runOpen_ = false;
    ByteString& to = state_.pendingFrame;
    bool startsFrame = place_ == Place::Pending && to.empty();
    if (AppendOrDrop(to, bytes_ + runBegin_, runEnd_ - runBegin_)) {
      if (startsFrame) state_.headerOffset = static_cast<uint32_t>(leadingDelimiter_);
    } else if (place_ == Place::Held) {
      state_.heldLost = 1;
    } else {
      LosePendingFrame(state_);
    }
  }

  SplitterState& state_;
  const uint8_t* const bytes_;
  const int32_t n_;
  bool runOpen_ = false;
  Place place_ = Place::Pending;
  size_t runBegin_ = 0;
  size_t runEnd_ = 0;
  size_t leadingDelimiter_ = 0;
};

// Bytes of no unit the splitter can read go where the unit before them went.
void TakeContinuation(SplitterState& state, const uint8_t* bytes, int32_t n) {
  LogLine(kLogDebug, stream_text::kNoStartCode);
  bool held = state.cutter.TakeUnreadable() == h264::Placement::Holds;
  if (state.droppingAccessUnit != 0 && !held) return;
  if (AppendOrDrop(state.pendingFrame, bytes, static_cast<size_t>(n))) return;
  if (held) {
    state.heldLost = 1;
  } else {
    LosePendingFrame(state);
  }
}

// Every unit of the buffer, the first one from offset 0 (bytes before its
// start code included).
void TakeEveryUnit(BufferSplit& split, const uint8_t* bytes, size_t n) {
  h264::NalUnitReader reader(bytes, n);
  size_t begin = 0;
  for (h264::NalUnitSpan unit; reader.Next(unit); begin = unit.end) split.Take(begin, unit.header, unit.end);
}

}  // namespace

void LogBufferEntry(int32_t n) { LogLine(kLogDebug, stream_text::kBufferEntryFormat, static_cast<int>(n)); }

void SplitBuffer(SplitterState& state, const uint8_t* bytes, int32_t n) {
  if (bytes == nullptr || n <= 0) return;
  size_t size = static_cast<size_t>(n);
  h264::SampleReading reading = h264::ReadSample(bytes, size);
  if (reading.kind == h264::SampleKind::Continuation) return TakeContinuation(state, bytes, n);
  BufferSplit split(state, bytes, n);
  // A buffer that begins with a slice holds that picture's slices only: it is
  // taken whole, unscanned, as one-unit samples are.
  if (reading.kind == h264::SampleKind::WholeSlice) {
    split.Take(0, reading.firstHeader, size);
  } else {
    TakeEveryUnit(split, bytes, size);
  }
  split.Finish();
}

bool SavePendingFrame(SplitterState& state) {
  state.cutter.End();
  // Units held after a lost access unit's last slice end it, and go with it.
  if (state.droppingAccessUnit != 0) {
    DropHeldUnits(state);
  } else {
    JoinHeldUnits(state);
  }
  if (state.pendingFrame.empty()) return true;
  return SaveFrame(state, FrameExtent{state.pendingFrame.size(), state.pendingSets.size()});
}

bool PendingFrameHoldsPicture(const SplitterState& state) {
  return !state.pendingFrame.empty() && state.pendingLost == 0 && state.cutter.holdsPicture();
}
