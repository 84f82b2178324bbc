// What the bridge is measured against: the encoder's core alone, in process,
// and the copy of one frame, the unit of cost.
#pragma once

#include <vector>

#include "bench/bridge_host.h"

// ms for count frames through a fresh coder (it starts with an IDR, as a
// session does); negative when the coder refuses the size.
double CoreMs(int width, int height, const std::vector<Bytes>& frames, int count);

// ms per frame of one memcpy into a view that stays mapped; best of batches.
double MappedCopyMs(const std::vector<Bytes>& frames, int count);

// ms per frame of map + memcpy + unmap of a fresh view; best of batches.
double FreshViewCopyMs(const std::vector<Bytes>& frames, int count);
