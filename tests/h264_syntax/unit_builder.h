// Small, real H.264 units for the tests of the stream rules: parameter sets
// with chosen ids and slices whose headers say which picture they belong to.
// Every SPS is baseline with 4-bit frame_num and, with POC type 0, a 4-bit
// pic_order_cnt_lsb; the slices' layouts follow that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace unit_builder {

using Bytes = std::vector<uint8_t>;

enum class StartCode { Four, Three };

struct SliceShape {
  bool idr = false;
  int nalRefIdc = 3;
  uint32_t firstMb = 0;
  uint32_t sliceType = 7;  // I, all slices of the picture alike
  uint32_t ppsId = 0;
  uint32_t frameNum = 0;
  uint32_t idrPicId = 0;
  uint32_t pocLsb = 0;
  size_t payload = 12;  // bytes after the header fields
};

Bytes Sps(uint32_t id, uint32_t pocType = 0, StartCode code = StartCode::Four);
Bytes Pps(uint32_t id, uint32_t spsId, StartCode code = StartCode::Four);
Bytes Slice(const SliceShape& shape, StartCode code = StartCode::Four);
// Any other unit: its header byte, then size - 1 bytes of 0x5A.
Bytes Unit(uint8_t header, size_t size, StartCode code = StartCode::Four);

Bytes Join(const std::vector<Bytes>& parts);

}  // namespace unit_builder
