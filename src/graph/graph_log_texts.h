// Fixed log texts of the graph's assembly.
#pragma once

namespace graph_text {
// The graph then runs on its default clock, which paces stamped samples.
constexpr char kClockNotRemovedFormat[] = "SetSyncSource(NULL) failed (0x%08lX): the graph keeps its reference clock";
}  // namespace graph_text
