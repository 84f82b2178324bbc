// The SPS and PPS units a session's stream has brought, by id, the latest of
// each id winning: what an IDR frame that brought no sets of its own needs
// to decode on its own, and how the splitter sees the encoder change them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/h264/frame_header.h"
#include "common/h264/parameter_sets.h"
#include "stream/byte_string.h"

class ParameterSetStore {
 public:
  enum class Kept {
    Same,     // the first set of its kind, or the bytes its id already had
    Changed,  // a further id of its kind, or other bytes under a known id
    NotKept,  // memory ran out; the id keeps what it had
  };

  // An SPS or PPS unit as delivered, its NAL header byte at unit[header]. A
  // set whose id cannot be read is not kept, and changes nothing.
  Kept Keep(const uint8_t* unit, size_t size, size_t header);
  void Clear();

  // Null when the stream brought none.
  const ByteString* Sps(int id) const;
  const ByteString* Pps(int id) const;
  // The ids of the sets kept, for the rule of common/h264/frame_header.h.
  const h264::ParameterSetIds& ids() const { return ids_; }

 private:
  struct Slot {
    ByteString bytes;
    size_t header = 0;
  };
  static Kept Store(Slot& slot, const uint8_t* unit, size_t size, size_t header, bool seenKind);

  Slot sps_[h264::kMaxSpsId + 1];
  Slot pps_[h264::kMaxPpsId + 1];
  h264::ParameterSetIds ids_;
};

// The id of the SPS or PPS at unit[header]; -1 when it cannot be read.
int ParameterSetId(const uint8_t* unit, size_t size, size_t header);
