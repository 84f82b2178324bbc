/*
 * Codes I420 frames as H.264 access units and passes their NAL units to a sink. Configure prepares
 * the parameter sets and buffers once. EncodeFrame then picks the picture kind, holding frames
 * back when B pictures are wanted, and each picture passes through CodePicture, EmitPicture and
 * EmitSlice. One reference picture and the counters since the last IDR are shared between calls,
 * and any failure forces the next frame to be an IDR.
 */
#include "encoder/h264/lossless_h264_encoder.h"

#include <cstring>

#include "encoder/h264/bit_writer.h"
#include "encoder/h264/delimiter_and_sei.h"
#include "encoder/h264/h264_level.h"
#include "encoder/h264/nal_packer.h"
#include "encoder/h264/parameter_sets.h"
#include "encoder/h264/vui_values.h"

namespace {

constexpr int kMaxLog2 = 16;
// Slice header and per macroblock: mb_skip_run (< 2^16, 33 bits), mb_type
// (11 bits) and alignment, well inside 8 bytes.
constexpr size_t kSliceHeaderRoom = 32;
constexpr size_t kMbHeaderRoom = 8;
// The SEI names the coder.
constexpr uint8_t kSeiUuid[16] = {0x4e, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x65, 0x2d,
                                  0x9a, 0x31, 0x4c, 0x0e, 0xb5, 0x27, 0x63, 0xd8};
constexpr char kSeiText[] = "Norvane software encoder, lossless";
// The message takes 53 bytes: type, size, 16 of UUID, 34 of text and the trailing byte. A text
// that outgrows this makes Configure fail.
constexpr size_t kMaxSeiSize = 64;

// Allocates for the worst case of escaping, then trims to the size really written.
std::vector<uint8_t> NalOfRbsp(const uint8_t* rbsp, size_t size, int nalRefIdc, int nalType) {
  std::vector<uint8_t> nal(MaxNalSize(size));
  WriteNalPrefix(nal.data(), nalRefIdc, nalType);
  nal.resize(kNalPrefixSize + EscapeRbsp(rbsp, size, nal.data() + kNalPrefixSize));
  return nal;
}

// The smallest log2 from 4 up whose power holds `count`, at most kMaxLog2.
int Log2Holding(int64_t count) {
  // Starts at 4 because the syntax stores these values less 4. A count of 30 gives 5, since 2^5 =
  // 32.
  int log2 = 4;
  while (log2 < kMaxLog2 && (int64_t{1} << log2) < count) ++log2;
  return log2;
}

// The result also indexes delimiterNals_, so it has to stay within 0 to 2.
int PrimaryPicType(PictureKind kind) { return kind == PictureKind::kIdr ? 0 : kind == PictureKind::kP ? 1 : 2; }

}  // namespace

bool LosslessH264Encoder::SupportsSize(int width, int height) {
  // Both sides must be even: chroma is halved each way, and cropping counts in units of two
  // samples.
  return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 &&
         FitsHighestLevel((width + 15) / 16, (height + 15) / 16);
}

bool LosslessH264Encoder::Configure(const H264StreamConfig& config) {
  // Cleared first, so that a refusal or an allocation that throws leaves a coder that rejects
  // frames.
  configured_ = false;
  if (!SupportsSize(config.width, config.height) || config.frameDuration100ns < 0 || config.sarNum < 0 ||
      config.sarDen < 0 || config.idrPeriod < 0 || config.bFrames < 0 || config.bFrames > kMaxBFrames ||
      config.slices < 1 || config.slices > kMaxSlices)
    return false;

  geometry_ = I420Geometry::ForSize(config.width, config.height);
  const int mbs = geometry_.widthInMbs * geometry_.heightInMbs;
  idrPeriod_ = config.idrPeriod == 0 ? kDefaultIdrPeriod : config.idrPeriod;
  bFrames_ = config.bFrames;
  // With more slices than macroblocks some would be empty.
  slices_ = config.slices < mbs ? config.slices : mbs;
  delimiters_ = config.delimiters;
  idrSei_ = config.idrSei;
  log2MaxFrameNum_ = Log2Holding(idrPeriod_);
  // Twice the display position, with room for the wrap to be told apart.
  log2MaxPocLsb_ = bFrames_ > 0 ? Log2Holding(4ll * idrPeriod_) : 0;
  SequenceValues sequence;
  sequence.aspect = DeriveVuiAspect(config.sarNum, config.sarDen);
  sequence.timing = DeriveVuiTiming(config.frameDuration100ns);
  sequence.log2MaxPocLsb = log2MaxPocLsb_;
  // The level judges the rate the stream signals, and the pictures its
  // decoder keeps: with B pictures, the reference waits for their output.
  const VuiTiming& timing = sequence.timing;
  // A frame lasts two ticks, hence the doubled denominator. Absent timing passes a rate of 0, and
  // the level then follows from size alone.
  levelIdc_ = ChooseLevelIdc(geometry_.widthInMbs, geometry_.heightInMbs, timing.present ? timing.timeScale : 0,
                             2ull * timing.numUnitsInTick, MaxDecFrameBuffering(sequence));

  sequence.widthInMbs = geometry_.widthInMbs;
  sequence.heightInMbs = geometry_.heightInMbs;
  sequence.cropRight = (geometry_.widthInMbs * 16 - config.width) / 2;
  // For 1080 lines, 68 rows make 1088, and the 8 surplus lines become 4 units.
  sequence.cropBottom = (geometry_.heightInMbs * 16 - config.height) / 2;
  sequence.levelIdc = levelIdc_;
  sequence.log2MaxFrameNum = log2MaxFrameNum_;

  uint8_t rbsp[kMaxParameterSetSize];
  const size_t spsSize = WriteSequenceParameterSet(sequence, rbsp, sizeof rbsp);
  if (spsSize == 0) return false;
  spsNal_ = NalOfRbsp(rbsp, spsSize, 3, kNalSps);
  const size_t ppsSize = WritePictureParameterSet(rbsp, sizeof rbsp);
  if (ppsSize == 0) return false;
  ppsNal_ = NalOfRbsp(rbsp, ppsSize, 3, kNalPps);
  for (int type = 0; type < 3; ++type) {
    const size_t size = WriteAccessUnitDelimiter(type, rbsp, sizeof rbsp);
    if (size == 0) return false;
    delimiterNals_[type] = NalOfRbsp(rbsp, size, 0, kNalDelimiter);
  }
  uint8_t sei[kMaxSeiSize];
  const size_t seiSize = WriteUserDataSei(kSeiUuid, kSeiText, sei, sizeof sei);
  if (seiSize == 0) return false;
  seiNal_ = NalOfRbsp(sei, seiSize, 0, kNalSei);

  // Sized for one slice holding the whole picture, so any split into slices fits too.
  const size_t maxSlice = kSliceHeaderRoom + static_cast<size_t>(mbs) * (kMbHeaderRoom + kPcmSamplesPerMb);
  reference_.assign(geometry_.frameSize, 0);
  slice_.assign(kNalPrefixSize + maxSlice, 0);
  escaped_.assign(MaxNalSize(maxSlice), 0);
  held_.resize(static_cast<size_t>(bFrames_));
  for (HeldFrame& frame : held_) frame.pixels.assign(geometry_.frameSize, 0);

  heldCount_ = 0;
  forceIdr_ = true;
  framesSinceIdr_ = 0;
  refsSinceIdr_ = 0;
  idrPicId_ = 0;
  configured_ = true;
  return true;
}

void LosslessH264Encoder::RestartWithIdr() {
  forceIdr_ = true;
  heldCount_ = 0;
}

// With two B pictures, frames 1 and 2 are held, frame 3 is coded as P, and then 1 and 2 follow as
// B. Returning true therefore does not mean that this frame has reached the sink. A frame that is
// held is copied, so the caller may reuse its buffer.
bool LosslessH264Encoder::EncodeFrame(const uint8_t* i420, size_t size, NalSink& sink, int64_t tag) {
  if (!configured_ || i420 == nullptr || size < geometry_.frameSize) return false;
  if (forceIdr_ || framesSinceIdr_ >= idrPeriod_) {
    // A picture after an IDR in decoding order never comes before it in display order.
    if (!CodeHeldFrames(sink) || !CodePicture(i420, PictureKind::kIdr, tag, 0, sink)) return false;
    // The IDR has position 0, so the next frame gets 1.
    framesSinceIdr_ = 1;
    return true;
  }
  const int order = framesSinceIdr_++;
  if (heldCount_ < held_.size()) {
    HeldFrame& held = held_[heldCount_++];
    std::memcpy(held.pixels.data(), i420, geometry_.frameSize);
    held.tag = tag;
    held.order = order;
    return true;
  }
  if (!CodePicture(i420, PictureKind::kP, tag, order, sink)) return false;
  for (size_t i = 0; i < heldCount_; ++i) {
    if (!CodePicture(held_[i].pixels.data(), PictureKind::kB, held_[i].tag, held_[i].order, sink)) return false;
  }
  heldCount_ = 0;
  return true;
}

bool LosslessH264Encoder::Flush(NalSink& sink) { return configured_ && CodeHeldFrames(sink); }

// Closes a group that is not full: the last held frame becomes the P picture and the earlier ones
// become B. With 28 and 29 held, 29 goes out first, then 28.
bool LosslessH264Encoder::CodeHeldFrames(NalSink& sink) {
  if (heldCount_ == 0) return true;
  const HeldFrame& last = held_[heldCount_ - 1];
  if (!CodePicture(last.pixels.data(), PictureKind::kP, last.tag, last.order, sink)) return false;
  for (size_t i = 0; i + 1 < heldCount_; ++i) {
    if (!CodePicture(held_[i].pixels.data(), PictureKind::kB, held_[i].tag, held_[i].order, sink)) return false;
  }
  heldCount_ = 0;
  return true;
}

bool LosslessH264Encoder::CodePicture(const uint8_t* frame, PictureKind kind, int64_t tag, int order, NalSink& sink) {
  // Until the whole picture is out, the decoder's picture is uncertain.
  forceIdr_ = true;
  if (!EmitPicture(frame, kind, tag, order, sink)) {
    // The held frames were to follow a reference that is now lost, so they are dropped.
    heldCount_ = 0;
    return false;
  }
  forceIdr_ = false;
  if (kind == PictureKind::kIdr) {
    // Two IDR pictures in a row must carry different idr_pic_id values, and flipping one bit is
    // enough.
    idrPicId_ ^= 1;
    refsSinceIdr_ = 1;
  } else if (kind == PictureKind::kP) {
    // B pictures are not counted, as they are not used as references.
    ++refsSinceIdr_;
  }
  return true;
}

bool LosslessH264Encoder::EmitPicture(const uint8_t* frame, PictureKind kind, int64_t tag, int order, NalSink& sink) {
  const bool idr = kind == PictureKind::kIdr;
  if (!sink.BeginAccessUnit(tag, idr)) return false;
  if (delimiters_) {
    // The delimiter has to be the first NAL unit of its access unit, and the parameter sets must
    // precede the slices that use them.
    const std::vector<uint8_t>& delimiter = delimiterNals_[PrimaryPicType(kind)];
    if (!sink.OnNal(delimiter.data(), delimiter.size(), kNalDelimiter)) return false;
  }
  if (idr) {
    if (!sink.OnNal(spsNal_.data(), spsNal_.size(), kNalSps) || !sink.OnNal(ppsNal_.data(), ppsNal_.size(), kNalPps))
      return false;
    if (idrSei_ && !sink.OnNal(seiNal_.data(), seiNal_.size(), kNalSei)) return false;
    // One bulk copy is cheaper than keeping each macroblock on the way.
    std::memcpy(reference_.data(), frame, geometry_.frameSize);
  }
  SliceHeaderValues header;
  header.kind = kind;
  // Counts reference pictures: with two B pictures the run is IDR 0, P 1, B 2, B 2, P 2.
  header.frameNum = idr ? 0 : refsSinceIdr_;
  header.log2MaxFrameNum = log2MaxFrameNum_;
  header.idrPicId = idrPicId_;
  header.log2MaxPocLsb = log2MaxPocLsb_;
  // Doubled because a frame spans two field positions. This is the display order, which differs
  // from coding order once B pictures are used.
  header.pocLsb = 2u * static_cast<uint32_t>(order);
  const int mbs = geometry_.widthInMbs * geometry_.heightInMbs;
  for (int s = 0; s < slices_; ++s) {
    // Each slice starts where the previous one ended, and the rounding loses nothing: 99
    // macroblocks in 4 slices start at 0, 24, 49 and 74.
    header.firstMb = s * mbs / slices_;
    if (!EmitSlice(frame, header, (s + 1) * mbs / slices_, sink)) return false;
  }
  return true;
}

bool LosslessH264Encoder::EmitSlice(const uint8_t* frame, const SliceHeaderValues& header, int endMb, NalSink& sink) {
  // Leaves room in front for the start code and NAL header, which PackNal is given together with
  // the payload.
  BitWriter bits(slice_.data() + kNalPrefixSize, slice_.size() - kNalPrefixSize);
  WriteSliceHeader(bits, header);
  if (header.kind == PictureKind::kP)
    WritePSliceData(bits, geometry_, frame, reference_.data(), header.firstMb, endMb);
  else
    WritePcmSliceData(bits, geometry_, frame, header.firstMb, endMb, header.kind);
  bits.PutTrailingBits();
  if (!bits.Ok()) return false;

  const bool idr = header.kind == PictureKind::kIdr;
  const int type = idr ? kNalIdrSlice : kNalSlice;
  // 0 marks a B picture as one no other picture refers to, which matches its being left out of
  // frame_num.
  const int refIdc = idr ? 3 : header.kind == PictureKind::kP ? 2 : 0;
  const NalView nal = PackNal(slice_.data(), bits.Size(), refIdc, type, escaped_.data());
  // slice_ and escaped_ are reused for the next slice, so the sink has to take the bytes during
  // this call.
  return sink.OnNal(nal.data, nal.size, type);
}
