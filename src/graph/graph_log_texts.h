// Fixed log texts of the graph's events.
#pragma once

namespace graph_text {
constexpr char kEarlyCompletion[] = "EC_COMPLETE came before the end of the stream was asked for: ignored";
}  // namespace graph_text
