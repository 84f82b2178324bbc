#include "bridge/x64/library_slots.h"

#include <cwchar>

#include "channel_names.h"

namespace fh = frame_handover;

bool LibrarySlots::Open(DWORD helperId, int64_t frameSize) {
  wchar_t name[32];
  std::swprintf(name, sizeof name / sizeof name[0], kMappingNameFormat, static_cast<int>(helperId));
  section_.Reset(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name));
  if (section_) view_.Reset(MapViewOfFile(section_.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  if (!view_) {
    Unmap();
    return false;
  }
  // The section's size tells its slots: one frame without the block (the
  // events alone), or the slots and the block. A view may show as several
  // regions.
  uint64_t bytes = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const uint8_t* at = static_cast<const uint8_t*>(view_.get());
       VirtualQuery(at, &region, sizeof region) == sizeof region && region.AllocationBase == view_.get() &&
       region.RegionSize > 0;
       at += region.RegionSize) {
    bytes += region.RegionSize;
  }
  const uint64_t stride = fh::SlotStride(frameSize);
  const uint64_t slots = bytes > fh::kBlockBytes && stride > 0 ? (bytes - fh::kBlockBytes) / stride : 0;
  if (slots == 0 || !fh::SlotsUsable(static_cast<uint32_t>(slots)) ||
      fh::SectionBytes(frameSize, static_cast<uint32_t>(slots)) != bytes) {
    Unmap();
    return false;
  }
  frameSize_ = frameSize;
  slots_ = static_cast<uint32_t>(slots);
  return true;
}

const fh::Block* LibrarySlots::Block() const {
  return reinterpret_cast<const fh::Block*>(static_cast<const uint8_t*>(view_.get()) + fh::BlockOffset(frameSize_));
}

LibrarySlots::Slot LibrarySlots::NextFreeSlot(DWORD helperId, int64_t frameSize) {
  watchStart_ = word_handover::TicksNow();
  gaveUp_ = false;
  if (!view_) {
    if (tried_) return {};
    tried_ = true;
    if (!Open(helperId, frameSize)) return {};
  }
  const fh::Block* block = Block();
  const uint32_t libraryView = block->writerView;
  if (libraryView == 0) return {};
  // Only the library moves on to the next frame, inside the calls the
  // helper serves one at a time: the slot stays the next one until then.
  const uint32_t slot = static_cast<uint32_t>(block->writerNext) & (slots_ - 1);
  auto slotFree = [block, slot] { return fh::StateOf(block->slotWord[slot]) == fh::kFree; };
  int64_t watched = 0;
  if (!word_handover::SpinUntil(slotFree, budget_.us(), &watched)) {
    gaveUp_ = true;
    return {};
  }
  budget_.Learn(watched);
  const uint64_t offset = fh::SlotOffset(frameSize_, slot);
  return Slot{static_cast<uint8_t*>(view_.get()) + offset, libraryView + static_cast<uint32_t>(offset)};
}

void LibrarySlots::Missed() {
  if (gaveUp_) budget_.Learn(word_handover::TicksNow() - watchStart_);
  gaveUp_ = false;
}

void LibrarySlots::Unmap() {
  view_.Reset();
  section_.Reset();
  frameSize_ = 0;
  slots_ = 0;
}

void LibrarySlots::Forget() {
  Unmap();
  tried_ = false;
  gaveUp_ = false;
}
