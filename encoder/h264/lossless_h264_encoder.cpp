#include "encoder/h264/lossless_h264_encoder.h"

#include <cstring>

#include "encoder/h264/bit_writer.h"
#include "encoder/h264/h264_level.h"
#include "encoder/h264/nal_packer.h"
#include "encoder/h264/parameter_sets.h"
#include "encoder/h264/vui_values.h"

namespace {

constexpr ExpGolombCode kMbTypeIPcmInI = UeCode(25);
constexpr ExpGolombCode kMbTypeIPcmInP = UeCode(30);
constexpr uint32_t kSliceTypeP = 5;  // all slices of the picture are P
constexpr uint32_t kSliceTypeI = 7;  // all slices of the picture are I
constexpr int kMaxLog2FrameNum = 16;
// Slice header, and per macroblock: mb_skip_run (< 2^16, 33 bits), mb_type
// (9 bits) and alignment, well inside 8 bytes.
constexpr size_t kSliceHeaderRoom = 32;
constexpr size_t kMbHeaderRoom = 8;

std::vector<uint8_t> ParameterSetNal(const uint8_t* rbsp, size_t size, int nalType)
{
    std::vector<uint8_t> nal(MaxNalSize(size));
    WriteNalPrefix(nal.data(), 3, nalType);
    nal.resize(kNalPrefixSize + EscapeRbsp(rbsp, size, nal.data() + kNalPrefixSize));
    return nal;
}

int Log2MaxFrameNumFor(int idrPeriod)
{
    int log2 = 4;
    while (log2 < kMaxLog2FrameNum && (1ll << log2) < idrPeriod)
        ++log2;
    return log2;
}

} // namespace

bool LosslessH264Encoder::SupportsSize(int width, int height)
{
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 &&
           FitsHighestLevel((width + 15) / 16, (height + 15) / 16);
}

bool LosslessH264Encoder::Configure(const H264StreamConfig& config)
{
    configured_ = false;
    if (!SupportsSize(config.width, config.height) || config.frameDuration100ns < 0 || config.sarNum < 0 ||
        config.sarDen < 0 || config.idrPeriod < 0)
        return false;

    geometry_ = I420Geometry::ForSize(config.width, config.height);
    idrPeriod_ = config.idrPeriod == 0 ? kDefaultIdrPeriod : config.idrPeriod;
    log2MaxFrameNum_ = Log2MaxFrameNumFor(idrPeriod_);
    SequenceValues sequence;
    sequence.aspect = DeriveVuiAspect(config.sarNum, config.sarDen);
    sequence.timing = DeriveVuiTiming(config.frameDuration100ns);
    // The level judges the rate the stream signals.
    const VuiTiming& timing = sequence.timing;
    levelIdc_ = ChooseLevelIdc(geometry_.widthInMbs, geometry_.heightInMbs, timing.present ? timing.timeScale : 0,
                               2ull * timing.numUnitsInTick);

    sequence.widthInMbs = geometry_.widthInMbs;
    sequence.heightInMbs = geometry_.heightInMbs;
    sequence.cropRight = (geometry_.widthInMbs * 16 - config.width) / 2;
    sequence.cropBottom = (geometry_.heightInMbs * 16 - config.height) / 2;
    sequence.levelIdc = levelIdc_;
    sequence.log2MaxFrameNum = log2MaxFrameNum_;

    uint8_t rbsp[kMaxParameterSetSize];
    const size_t spsSize = WriteSequenceParameterSet(sequence, rbsp, sizeof rbsp);
    if (spsSize == 0)
        return false;
    spsNal_ = ParameterSetNal(rbsp, spsSize, kNalSps);
    const size_t ppsSize = WritePictureParameterSet(rbsp, sizeof rbsp);
    if (ppsSize == 0)
        return false;
    ppsNal_ = ParameterSetNal(rbsp, ppsSize, kNalPps);

    const size_t mbs = static_cast<size_t>(geometry_.widthInMbs) * static_cast<size_t>(geometry_.heightInMbs);
    const size_t maxSlice = kSliceHeaderRoom + mbs * (kMbHeaderRoom + kPcmSamplesPerMb);
    previous_.assign(geometry_.frameSize, 0);
    slice_.assign(kNalPrefixSize + maxSlice, 0);
    escaped_.assign(MaxNalSize(maxSlice), 0);

    forceIdr_ = true;
    framesSinceIdr_ = 0;
    idrPicId_ = 0;
    configured_ = true;
    return true;
}

bool LosslessH264Encoder::EncodeFrame(const uint8_t* i420, size_t size, NalSink& sink, int64_t tag)
{
    if (!configured_ || i420 == nullptr || size < geometry_.frameSize)
        return false;
    const bool idr = forceIdr_ || framesSinceIdr_ >= idrPeriod_;
    // Until the whole frame is out, the decoder's picture is uncertain.
    forceIdr_ = true;
    if (!EmitFrame(i420, idr, sink, tag))
        return false;
    forceIdr_ = false;
    if (idr) {
        idrPicId_ ^= 1;
        framesSinceIdr_ = 1;
    } else {
        ++framesSinceIdr_;
    }
    return true;
}

bool LosslessH264Encoder::EmitFrame(const uint8_t* frame, bool idr, NalSink& sink, int64_t tag)
{
    if (!sink.BeginAccessUnit(tag, idr))
        return false;
    if (idr && (!sink.OnNal(spsNal_.data(), spsNal_.size(), kNalSps) ||
                !sink.OnNal(ppsNal_.data(), ppsNal_.size(), kNalPps)))
        return false;

    BitWriter bits(slice_.data() + kNalPrefixSize, slice_.size() - kNalPrefixSize);
    WriteSliceHeader(bits, idr);
    if (idr)
        WriteIdrSliceData(bits, frame);
    else
        WritePSliceData(bits, frame);
    bits.PutTrailingBits();
    if (!bits.Ok())
        return false;

    const int type = idr ? kNalIdrSlice : kNalSlice;
    const NalView nal = PackNal(slice_.data(), bits.Size(), idr ? 3 : 2, type, escaped_.data());
    return sink.OnNal(nal.data, nal.size, type);
}

void LosslessH264Encoder::WriteSliceHeader(BitWriter& bits, bool idr) const
{
    bits.PutUe(0);  // first_mb_in_slice
    bits.PutUe(idr ? kSliceTypeI : kSliceTypeP);
    bits.PutUe(0);  // pic_parameter_set_id
    const uint32_t frameNum = idr ? 0 : static_cast<uint32_t>(framesSinceIdr_) & ((1u << log2MaxFrameNum_) - 1);
    bits.PutBits(frameNum, log2MaxFrameNum_);
    if (idr) {
        bits.PutUe(static_cast<uint32_t>(idrPicId_));
    } else {
        bits.PutBit(false);  // num_ref_idx_active_override_flag
        bits.PutBit(false);  // ref_pic_list_modification_flag_l0
    }
    if (idr) {
        bits.PutBit(false);  // no_output_of_prior_pics_flag
        bits.PutBit(false);  // long_term_reference_flag
    } else {
        bits.PutBit(false);  // adaptive_ref_pic_marking_mode_flag: sliding window
    }
    bits.PutSe(0);  // slice_qp_delta
    bits.PutUe(1);  // disable_deblocking_filter_idc: off, lossless needs no filter
}

void LosslessH264Encoder::WriteIdrSliceData(BitWriter& bits, const uint8_t* frame)
{
    // One bulk copy is cheaper than keeping each macroblock on the way.
    std::memcpy(previous_.data(), frame, geometry_.frameSize);
    for (int mbY = 0; mbY < geometry_.heightInMbs; ++mbY) {
        for (int mbX = 0; mbX < geometry_.widthInMbs; ++mbX) {
            bits.PutCode(kMbTypeIPcmInI);
            bits.AlignWithZeros();  // pcm_alignment_zero_bit
            uint8_t* pcm = bits.ReserveBytes(kPcmSamplesPerMb);
            if (pcm == nullptr)
                return;
            CopyMacroblock(geometry_, frame, mbX, mbY, pcm, nullptr);
        }
    }
}

void LosslessH264Encoder::WritePSliceData(BitWriter& bits, const uint8_t* frame)
{
    uint32_t skipRun = 0;
    for (int mbY = 0; mbY < geometry_.heightInMbs; ++mbY) {
        if (MacroblockRowUnchanged(geometry_, frame, previous_.data(), mbY)) {
            skipRun += static_cast<uint32_t>(geometry_.widthInMbs);
            continue;
        }
        for (int mbX = 0; mbX < geometry_.widthInMbs; ++mbX) {
            if (MacroblockUnchanged(geometry_, frame, previous_.data(), mbX, mbY)) {
                ++skipRun;
                continue;
            }
            bits.PutUe(skipRun);  // mb_skip_run
            skipRun = 0;
            bits.PutCode(kMbTypeIPcmInP);
            bits.AlignWithZeros();
            uint8_t* pcm = bits.ReserveBytes(kPcmSamplesPerMb);
            if (pcm == nullptr)
                return;
            CopyMacroblock(geometry_, frame, mbX, mbY, pcm, previous_.data());
        }
    }
    if (skipRun != 0)
        bits.PutUe(skipRun);
}
