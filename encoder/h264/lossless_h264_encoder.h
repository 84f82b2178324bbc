#pragma once
// Lossless H.264 coder: IDR pictures of I_PCM macroblocks, P pictures in
// which a macroblock equal to the previous frame's is P_Skip and every other
// one is I_PCM. Decoders reproduce the input exactly. Every NAL unit goes to
// the sink on its own, with a 4-byte start code; SPS and PPS precede every IDR.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/h264/macroblock_samples.h"

class BitWriter;

struct H264StreamConfig {
    int width = 0;
    int height = 0;
    int64_t frameDuration100ns = 0;  // 0: unknown
    int sarNum = 0;                  // pixel aspect; 0: unknown
    int sarDen = 0;
    int idrPeriod = 0;               // frames from one IDR to the next; 0: kDefaultIdrPeriod
};

class NalSink {
public:
    virtual ~NalSink() = default;
    // Before the first NAL unit of each access unit: the tag the picture was
    // given, and whether it is an IDR. False stops the frame.
    virtual bool BeginAccessUnit(int64_t tag, bool idr)
    {
        (void)tag;
        (void)idr;
        return true;
    }
    // One NAL unit with its start code; nalType is nal_unit_type.
    // False stops the frame.
    virtual bool OnNal(const uint8_t* data, size_t size, int nalType) = 0;
};

enum NalUnitType : int {
    kNalSlice = 1,
    kNalIdrSlice = 5,
    kNalSps = 7,
    kNalPps = 8,
};

class LosslessH264Encoder {
public:
    static constexpr int kDefaultIdrPeriod = 30;

    // Even, positive sizes within level 5.1.
    static bool SupportsSize(int width, int height);

    // False, leaving the coder unconfigured, for an unsupported size or a
    // negative duration, aspect term or IDR period. The next frame is an IDR.
    bool Configure(const H264StreamConfig& config);
    // The next frame is an IDR (after the stream was stopped and restarted).
    void RestartWithIdr() { forceIdr_ = true; }

    // Codes one I420 frame (Y, then U, then V, tightly packed; at least
    // FrameSize() bytes). False when unconfigured, the frame is short, or the
    // sink stopped; after a stop the next frame is an IDR. The tag comes back
    // with the picture's access unit.
    bool EncodeFrame(const uint8_t* i420, size_t size, NalSink& sink, int64_t tag = 0);

    bool IsConfigured() const { return configured_; }
    size_t FrameSize() const { return geometry_.frameSize; }
    int LevelIdc() const { return levelIdc_; }
    // The parameter sets as NAL units with start codes; empty until configured.
    const std::vector<uint8_t>& SpsNal() const { return spsNal_; }
    const std::vector<uint8_t>& PpsNal() const { return ppsNal_; }

private:
    void WriteSliceHeader(BitWriter& bits, bool idr) const;
    void WriteIdrSliceData(BitWriter& bits, const uint8_t* frame);
    void WritePSliceData(BitWriter& bits, const uint8_t* frame);
    bool EmitFrame(const uint8_t* frame, bool idr, NalSink& sink, int64_t tag);

    bool configured_ = false;
    I420Geometry geometry_;
    int levelIdc_ = 0;
    int idrPeriod_ = kDefaultIdrPeriod;
    int log2MaxFrameNum_ = 4;
    bool forceIdr_ = true;
    int framesSinceIdr_ = 0;
    int idrPicId_ = 0;  // of the next IDR
    std::vector<uint8_t> spsNal_;
    std::vector<uint8_t> ppsNal_;
    std::vector<uint8_t> previous_;  // the last frame coded, as the decoder has it
    std::vector<uint8_t> slice_;     // NAL prefix room, then the slice RBSP
    std::vector<uint8_t> escaped_;   // the slice's NAL unit when it needs escaping
};
