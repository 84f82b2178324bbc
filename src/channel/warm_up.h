// WarmUpParameterSets: pushes priming frames through the running graph until
// the splitter has captured both parameter sets, then stops the graph and
// returns the stream to where a host's first frame expects it.
#pragma once

#include <cstdint>

// Bounds that keep an encoder that never emits a PPS from holding the opening.
constexpr int kWarmUpMaxPasses = 64;
constexpr uint32_t kWarmUpMaxMilliseconds = 2000;

struct Session;

void WarmUpParameterSets(Session& session);
