/*
 * Queues access units as the coder delivers them: BeginAccessUnit opens a picture at the back and
 * each OnNal appends to it. Pictures leaving by PopFront go to a spare list, from which later ones
 * take their vectors with the capacity already grown. Configure empties the queue, so it belongs
 * before a stream's first picture.
 */
#include "encoder/coded_pictures.h"

#include <new>
#include <utility>

namespace soft_encoder {

void CodedPictures::Configure(bool omitPps, int startCodeBytes) {
  omitPps_ = omitPps;
  startCodeBytes_ = startCodeBytes;
  Clear();
}

bool CodedPictures::BeginAccessUnit(int64_t tag, bool idr) {
  try {
    if (spare_.empty()) {
      pictures_.emplace_back();
    } else {
      pictures_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A reused spare still carries its old picture's values, so every field is reset.
  CodedPicture& picture = pictures_.back();
  picture.tag = tag;
  picture.idr = idr;
  picture.times = SampleTimes();
  picture.leavesAt = 0;
  picture.bytes.clear();
  picture.units.clear();
  return true;
}

bool CodedPictures::OnNal(const uint8_t* data, size_t size, int nalType) {
  if (pictures_.empty()) return false;
  if (nalType == kNalPps && omitPps_) return true;
  // The coder's start codes are four bytes; three drop the zero_byte.
  const size_t skip = startCodeBytes_ == 3 ? 1 : 0;
  CodedPicture& picture = pictures_.back();
  try {
    // Listed before its bytes are added, so the offset is the length so far: after 100 bytes, a
    // 50-byte unit with skip 1 gets offset 100 and size 49.
    picture.units.push_back({picture.bytes.size(), size - skip, nalType});
    picture.bytes.insert(picture.bytes.end(), data + skip, data + size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CodedPictures::PopFront() {
  // Keeping the storage is worth a failed push: a spare is only a cache.
  try {
    spare_.push_back(std::move(pictures_.front()));
  } catch (const std::bad_alloc&) {
  }
  pictures_.pop_front();
}

void CodedPictures::TruncateTo(size_t count) {
  while (pictures_.size() > count) pictures_.pop_back();
}

void CodedPictures::Clear() {
  while (!pictures_.empty()) PopFront();
}

}  // namespace soft_encoder
