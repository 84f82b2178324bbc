#include "bench/handover_figures.h"

#include <string>

#include "common/win_handles.h"

HandoverFigures ReadHandoverFigures(DWORD process, int64_t frameSize) {
  HandoverFigures figures;
  const std::wstring name = std::to_wstring(static_cast<int>(process)) + L"_process";
  UniqueHandle section(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
  const uint64_t through = frame_handover::BlockOffset(frameSize) + sizeof(frame_handover::Block);
  // A section of one frame has no block: a view that long is refused.
  MappedView view(section ? MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(through)) : nullptr);
  if (!view) return figures;
  const auto& block = *reinterpret_cast<const frame_handover::Block*>(static_cast<const uint8_t*>(view.get()) +
                                                                      frame_handover::BlockOffset(frameSize));
  figures.read = true;
  figures.writer = block.writerFigures;
  figures.reader = block.readerFigures;
  figures.framesLent = block.framesLent;
  figures.framesInPlace = block.framesInPlace;
  return figures;
}
