// Which SPS and PPS a frame carries as its header: its access unit's own
// sets, in their order; and an IDR frame, when the host takes the sets in the
// stream, also the PPS its slices refer to and that PPS's SPS where its own
// sets lack them, as the stream last brought them (the latest of each kind
// when the one referred to never came): the SPS in front of its own sets, the
// PPS behind, so that each set comes after the one it refers to. The
// library's splitter builds headers by this rule, and norvdiag judges the
// frames a stream gives by it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/h264/nal_types.h"
#include "common/h264/parameter_sets.h"

namespace h264 {

// The ids of the sets a stream has brought so far, the latest of each kind,
// and the SPS each PPS refers to.
class ParameterSetIds {
 public:
  ParameterSetIds() { Clear(); }
  // An SPS or PPS unit from its NAL header byte on; one whose id cannot be
  // read, and any other unit, change nothing.
  void Take(const uint8_t* unit, size_t size);
  void Clear();

  bool HasSps(int id) const { return id >= 0 && id <= kMaxSpsId && sps_[id]; }
  bool HasPps(int id) const { return id >= 0 && id <= kMaxPpsId && ppsSps_[id] != kNoPps; }
  // The SPS the PPS refers to; -1 when the PPS is unknown or its reference
  // cannot be read.
  int SpsOfPps(int ppsId) const { return HasPps(ppsId) ? ppsSps_[ppsId] : -1; }
  int latestSps() const { return latestSps_; }
  int latestPps() const { return latestPps_; }

 private:
  static constexpr int16_t kNoPps = -2;
  bool sps_[kMaxSpsId + 1];
  int16_t ppsSps_[kMaxPpsId + 1];
  int latestSps_;
  int latestPps_;
};

// The sets an IDR frame's header gets beyond its own: -1 where none.
struct HeaderAdditions {
  int spsId = -1;  // goes in front of the frame's own sets
  int ppsId = -1;  // goes behind them
};

// `known` holds the sets of the stream up to and including the frame's own;
// `ppsId` is the PPS its first slice refers to (-1 unknown); ownHas(type, id)
// answers whether the frame's own sets hold that set.
template <typename OwnHas>
HeaderAdditions AddedToHeader(const ParameterSetIds& known, bool idr, int ppsId, bool globalHeaders, OwnHas ownHas) {
  HeaderAdditions added;
  if (!idr || globalHeaders) return added;
  int pps = known.HasPps(ppsId) ? ppsId : known.latestPps();
  int sps = known.SpsOfPps(pps);
  if (!known.HasSps(sps)) sps = known.latestSps();
  if (pps >= 0 && !ownHas(kNalPps, pps)) added.ppsId = pps;
  if (sps >= 0 && !ownHas(kNalSps, sps)) added.spsId = sps;
  return added;
}

}  // namespace h264
