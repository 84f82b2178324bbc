/*
 * Reduces H.264 frames to their shape, the type of each unit plus the id and a digest of each
 * parameter set, and compares what was delivered with what the stream should give. ShapeFrames
 * feeds the units in stream order to a FrameBuilder, which rebuilds frames the way the library
 * assembles them, while ShapeOfFrame reads a delivered frame as it is. CompareFrames then walks
 * both lists in step. It compares digests only within one list, by order of appearance, so both
 * lists must be read from their first frame on.
 */
#include "tools/norvdiag/core/frame_shapes.h"

#include <algorithm>
#include <map>
#include <utility>

#include "common/h264/frame_header.h"
#include "common/h264/nal_types.h"
#include "common/h264/parameter_sets.h"
#include "common/h264/slice_header.h"

namespace norvdiag {

namespace {

bool IsSet(int type) { return type == h264::kNalSps || type == h264::kNalPps; }

// Trailing zero bytes are left out, so two copies of a set that differ only in zero padding give
// the same digest. The first byte is always kept. The multiplication wraps, which is well defined
// for uint64_t.
uint64_t Digest(const uint8_t* unit, size_t size) {
  while (size > 1 && unit[size - 1] == 0) --size;
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ unit[i]) * 1099511628211ull;
  return hash;
}

// Reads unit[0], so size must be at least 1. Units other than sets keep the id -1 and the content
// 0.
ShapeUnit ShapeOfUnit(const uint8_t* unit, size_t size) {
  const int type = h264::NalTypeOf(unit[0]);
  ShapeUnit shape{type, -1, 0};
  if (type == h264::kNalSps) shape.setId = h264::ParseSequenceFields(unit, size).spsId;
  if (type == h264::kNalPps) shape.setId = h264::ParsePictureFields(unit, size).ppsId;
  if (IsSet(type)) shape.content = Digest(unit, size);
  return shape;
}

// One frame as the library assembles it: its leading delimiter, its own sets
// (its header, with what an IDR frame lacks) and its other units.
class FrameBuilder {
 public:
  void Take(const uint8_t* unit, size_t size, bool hidden, ShapedFrames& out) {
    const ShapeUnit shape = ShapeOfUnit(unit, size);
    // A hidden unit is recorded but not interpreted: it reaches no parameter set table and cannot
    // mark the frame as IDR, yet it ends the stretch in which a delimiter counts as leading.
    if (hidden) {
      rest_.push_back(shape);
      picture_ = true;
      return;
    }
    if (IsSet(shape.type)) {
      table_.Take(unit, size);
      known_.Take(unit, size);
      // A negative id cannot index the arrays; such a set still stays in the frame's own list.
      if (shape.setId >= 0) (shape.type == h264::kNalSps ? sps_ : pps_)[shape.setId] = shape;
      sets_.push_back(shape);
      return;
    }
    const h264::NalRole role = h264::RoleOfType(shape.type);
    // Sets do not set picture_, so a delimiter that follows them still counts as leading, and
    // Finish puts it in front of them. A second delimiter falls through and is counted as
    // misplaced.
    if (role == h264::NalRole::Delimiter && !picture_ && !lead_) {
      lead_ = true;
      return;
    }
    if (role == h264::NalRole::Delimiter) ++out.delimitersNotFirst;
    picture_ = true;
    rest_.push_back(shape);
    if (role != h264::NalRole::Slice) return;
    if (shape.type == h264::kNalIdrSlice) idr_ = true;
    const h264::SliceHeader slice = h264::ParseSliceHeader(unit, size, table_);
    // The first slice with a readable header decides the frame's picture parameter set; later
    // slices do not change it.
    if (ppsId_ < 0 && slice.valid) ppsId_ = slice.ppsId;
  }

  void Finish(ShapedFrames& out) {
    // The callback tells which sets the frame carries itself. A negative id in the answer means
    // that nothing of that kind is added.
    const h264::HeaderAdditions added = h264::AddedToHeader(known_, idr_, ppsId_, false, [&](int type, int id) {
      return std::any_of(sets_.begin(), sets_.end(),
                         [&](const ShapeUnit& u) { return u.type == type && u.setId == id; });
    });
    FrameShape frame;
    if (lead_) frame.units.push_back(ShapeUnit{h264::kNalDelimiter, -1, 0});
    if (added.spsId >= 0) frame.units.push_back(sps_[added.spsId]);
    frame.units.insert(frame.units.end(), sets_.begin(), sets_.end());
    if (added.ppsId >= 0) frame.units.push_back(pps_[added.ppsId]);
    // Must be worked out before rest_ is appended, while units holds no more than the delimiter
    // and the sets. The first frame has a header in any case; a later one needs a unit beyond its
    // leading delimiter.
    frame.hasHeader = out.frames.empty() || frame.units.size() > (lead_ ? 1u : 0u);
    frame.units.insert(frame.units.end(), rest_.begin(), rest_.end());
    out.frames.push_back(frame);
    // Only the state of one frame is reset. The tables and the latest sets stay, because later
    // frames may refer to them.
    lead_ = picture_ = idr_ = false;
    ppsId_ = -1;
    sets_.clear();
    rest_.clear();
  }

 private:
  h264::ParameterSetTable table_;       // the library reads slices with every set it has seen
  h264::ParameterSetIds known_;         // and adds what an IDR frame lacks from the sets it has kept
  ShapeUnit sps_[h264::kMaxSpsId + 1];  // the latest of each id
  ShapeUnit pps_[h264::kMaxPpsId + 1];
  bool lead_ = false;     // a delimiter before the frame's other units
  bool picture_ = false;  // a unit other than a set or that delimiter has come
  bool idr_ = false;
  int ppsId_ = -1;
  std::vector<ShapeUnit> sets_;
  std::vector<ShapeUnit> rest_;
};

std::string FlagText(const FrameShape& frame) { return frame.hasHeader ? " (header flag 1)" : " (header flag 0)"; }

// Which of the contents seen under its id, in its own list of frames, each
// set of a frame is: 0 the first, 1 the second, ...; -1 for other units.
class Versions {
 public:
  // Remembers what it has seen, so it must be called once per frame, in order. Contents A, B, A
  // under one id in three frames give 0, 1, 0.
  std::vector<int> Of(const FrameShape& frame) {
    std::vector<int> versions;
    for (const ShapeUnit& u : frame.units) {
      if (!IsSet(u.type)) {
        versions.push_back(-1);
        continue;
      }
      std::vector<uint64_t>& seen = seen_[{u.type, u.setId}];
      auto at = std::find(seen.begin(), seen.end(), u.content);
      if (at == seen.end()) at = seen.insert(seen.end(), u.content);
      versions.push_back(static_cast<int>(at - seen.begin()));
    }
    return versions;
  }

 private:
  std::map<std::pair<int, int>, std::vector<uint64_t>> seen_;
};

// Ignores contents and header flags, which CompareFrames checks itself. The sizes are compared
// first because std::equal would otherwise read past a shorter b.
bool SameUnits(const FrameShape& a, const FrameShape& b) {
  return a.units.size() == b.units.size() &&
         std::equal(a.units.begin(), a.units.end(), b.units.begin(),
                    [](const ShapeUnit& x, const ShapeUnit& y) { return x.type == y.type && x.setId == y.setId; });
}

const char* const kOrdinals[] = {"first", "second", "third", "fourth"};

// With versions, each set says which of its id's contents it is.
std::string Describe(const FrameShape& frame, const std::vector<int>* versions) {
  std::string text;
  for (size_t k = 0; k < frame.units.size(); ++k) {
    const ShapeUnit& u = frame.units[k];
    text += (text.empty() ? "" : " ") + std::to_string(u.type);
    if (!IsSet(u.type)) continue;
    text += ":" + (u.setId >= 0 ? std::to_string(u.setId) : std::string("?"));
    if (versions == nullptr) continue;
    const int v = (*versions)[k];
    // Versions count from 0, so 0 reads "first", 3 "fourth" and anything above "later".
    text += std::string(" ") + (v < 4 ? kOrdinals[v] : "later");
  }
  return text.empty() ? "nothing" : text;
}

}  // namespace

ShapedFrames ShapeFrames(const uint8_t* stream, const std::vector<h264::NalUnitSpan>& units,
                         const std::vector<bool>& begins, const std::vector<bool>& hidden, bool openAtStart) {
  ShapedFrames out;
  FrameBuilder frame;
  bool open = openAtStart;
  for (size_t u = 0; u < units.size(); ++u) {
    // The first unit opens a frame even where begins does not mark it. If openAtStart and
    // begins[0] are both true, a frame without units is finished first.
    if (begins[u] || !open) {
      if (open) frame.Finish(out);
      open = true;
    }
    frame.Take(stream + units[u].header, units[u].end - units[u].header, hidden[u], out);
  }
  if (open) frame.Finish(out);
  return out;
}

FrameShape ShapeOfFrame(const uint8_t* bytes, size_t size, bool hasHeader) {
  FrameShape frame;
  frame.hasHeader = hasHeader;
  for (const h264::NalUnitSpan& nal : h264::SplitNalUnits(bytes, size)) {
    // Skips units with no payload, since ShapeOfUnit needs a byte to read.
    if (h264::UnitPayloadEnd(bytes, nal) == nal.header) continue;
    frame.units.push_back(ShapeOfUnit(bytes + nal.header, nal.end - nal.header));
  }
  return frame;
}

std::string DescribeFrame(const FrameShape& frame) { return Describe(frame, nullptr); }

FrameComparison CompareFrames(const std::vector<FrameShape>& accessUnits, const std::vector<FrameShape>& frames) {
  FrameComparison comparison;
  Versions expected, delivered;
  for (size_t i = 0; i < std::min(accessUnits.size(), frames.size()); ++i) {
    // Both calls come before any continue, so that the version numbers stay right for the frames
    // after a skipped one.
    const std::vector<int> a = expected.Of(accessUnits[i]), b = delivered.Of(frames[i]);
    const bool units = SameUnits(accessUnits[i], frames[i]);
    if (units && a == b && accessUnits[i].hasHeader == frames[i].hasHeader) continue;
    // Each unlike frame is counted, but only the first is described.
    if (comparison.unlike++ > 0) continue;
    // With equal units and versions, the header flag is the one difference left, so it is shown.
    // Versions are shown when the units agree but their contents do not, and neither when the
    // units themselves differ.
    const bool flags = units && a == b;
    const bool versions = units && !flags;
    comparison.first = "frame " + std::to_string(i) + " holds " + Describe(frames[i], versions ? &b : nullptr) +
                       (flags ? FlagText(frames[i]) : "") + " where its access unit gives " +
                       Describe(accessUnits[i], versions ? &a : nullptr) + (flags ? FlagText(accessUnits[i]) : "");
  }
  return comparison;
}

}  // namespace norvdiag
