#pragma once
// Lossless H.264 coder: IDR pictures of I_PCM macroblocks, P pictures in
// which a macroblock equal to the previous reference picture's is P_Skip and
// every other one is I_PCM, and (when asked for) up to bFrames B pictures of
// I_PCM macroblocks between references, which nothing refers to. Decoders
// reproduce the input exactly. Every NAL unit goes to the sink on its own,
// with a 4-byte start code, in decoding order; SPS and PPS precede every IDR.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/h264/nal_types.h"
#include "encoder/h264/macroblock_samples.h"
#include "encoder/h264/slice_writer.h"

class BitWriter;

struct H264StreamConfig {
  int width = 0;
  int height = 0;
  int64_t frameDuration100ns = 0;  // 0: unknown
  int sarNum = 0;                  // pixel aspect; 0: unknown
  int sarDen = 0;
  int idrPeriod = 0;        // frames from one IDR to the next; 0: kDefaultIdrPeriod
  int bFrames = 0;          // most B pictures in a row, 0..kMaxBFrames
  int slices = 1;           // per picture, 1..kMaxSlices; never more than its macroblocks
  bool delimiters = false;  // an access unit delimiter first in every access unit
  bool idrSei = false;      // an SEI (user data) before the slices of every IDR
};

class NalSink {
 public:
  virtual ~NalSink() = default;
  // Before the first NAL unit of each access unit: the tag the picture was
  // given, and whether it is an IDR. False stops the frame.
  virtual bool BeginAccessUnit(int64_t tag, bool idr) {
    (void)tag;
    (void)idr;
    return true;
  }
  // One NAL unit with its start code; nalType is nal_unit_type.
  // False stops the frame.
  virtual bool OnNal(const uint8_t* data, size_t size, int nalType) = 0;
};

// The unit types the coder writes, by the project's one list of them.
using h264::kNalDelimiter;
using h264::kNalIdrSlice;
using h264::kNalPps;
using h264::kNalSei;
using h264::kNalSlice;
using h264::kNalSps;

class LosslessH264Encoder {
 public:
  static constexpr int kDefaultIdrPeriod = 30;
  static constexpr int kMaxBFrames = 16;
  static constexpr int kMaxSlices = 8;

  // Even, positive sizes within level 5.1.
  static bool SupportsSize(int width, int height);

  // False, leaving the coder unconfigured, for an unsupported size or a
  // negative duration, aspect term or IDR period, or B-frames or slices out
  // of range. The next frame is an IDR.
  bool Configure(const H264StreamConfig& config);
  // The next frame is an IDR (after the stream was stopped and restarted,
  // or flushed); frames held for B pictures are dropped.
  void RestartWithIdr();

  // Takes one I420 frame (Y, then U, then V, tightly packed; at least
  // FrameSize() bytes) and codes what it can: with B-frames a frame may be
  // held until the next reference picture comes. False when unconfigured,
  // the frame is short, or the sink stopped; after a stop the next frame is
  // an IDR. The tag comes back with the picture's access unit.
  bool EncodeFrame(const uint8_t* i420, size_t size, NalSink& sink, int64_t tag = 0);
  // Codes every held frame (at the end of the stream).
  bool Flush(NalSink& sink);

  bool IsConfigured() const { return configured_; }
  size_t FrameSize() const { return geometry_.frameSize; }
  int LevelIdc() const { return levelIdc_; }
  // The parameter sets as NAL units with start codes; empty until configured.
  const std::vector<uint8_t>& SpsNal() const { return spsNal_; }
  const std::vector<uint8_t>& PpsNal() const { return ppsNal_; }

 private:
  struct HeldFrame {
    std::vector<uint8_t> pixels;
    int64_t tag = 0;
    int order = 0;  // display position since the IDR
  };

  bool HoldFrame(const uint8_t* frame, int64_t tag);
  // The last held frame as a reference picture, then the others as B pictures.
  bool CodeHeldFrames(NalSink& sink);
  // Codes one picture whole, or leaves the coder wanting an IDR.
  bool CodePicture(const uint8_t* frame, PictureKind kind, int64_t tag, int order, NalSink& sink);
  bool EmitPicture(const uint8_t* frame, PictureKind kind, int64_t tag, int order, NalSink& sink);
  bool EmitSlice(const uint8_t* frame, const SliceHeaderValues& header, int endMb, NalSink& sink);

  bool configured_ = false;
  I420Geometry geometry_;
  int levelIdc_ = 0;
  int idrPeriod_ = kDefaultIdrPeriod;
  int bFrames_ = 0;
  int slices_ = 1;
  bool delimiters_ = false;
  bool idrSei_ = false;
  int log2MaxFrameNum_ = 4;
  int log2MaxPocLsb_ = 0;  // 0: no reordering, pic_order_cnt_type 2
  bool forceIdr_ = true;
  int framesSinceIdr_ = 0;       // frames taken since the IDR, the IDR included
  uint32_t refsSinceIdr_ = 0;    // reference pictures coded since the IDR, the IDR included
  uint32_t idrPicId_ = 0;        // of the next IDR
  std::vector<HeldFrame> held_;  // storage for bFrames_ frames
  size_t heldCount_ = 0;
  std::vector<uint8_t> spsNal_;
  std::vector<uint8_t> ppsNal_;
  std::vector<uint8_t> seiNal_;
  std::vector<uint8_t> delimiterNals_[3];  // by primary_pic_type
  std::vector<uint8_t> reference_;         // the last reference picture, as the decoder has it
  std::vector<uint8_t> slice_;             // NAL prefix room, then the slice RBSP
  std::vector<uint8_t> escaped_;           // the slice's NAL unit when it needs escaping
};
