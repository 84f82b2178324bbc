// A second real encoder for the replay tests: Debian's openh264 codes raw
// I420 frames into Annex B, and a recording with one sample per picture
// (after = picture number + 1), the encoder's own cut of its output, which is
// the ground truth of where each access unit begins.
//   openh264_encode WIDTH HEIGHT FRAMES IN.yuv OUT.h264 OUT.norvrec [OPTION...]
// Options:
//   --idr N          IDR interval in pictures (default 12)
//   --prefix-units   a prefix NAL unit (type 14) before every slice
//   --slices S       S slices per picture (default 1)
//   --temporal T     T temporal layers (default 1)
//   --sets-once      parameter sets only before the first picture: ids kept
//                    constant, every later SPS and PPS left out
//   --force-idr LIST the pictures (comma-separated numbers) coded as IDRs on
//                    request, beside those of the interval
//   --ref-frames N   N reference frames, which the SPS says
#include <wels/codec_api.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/h264/nal_types.h"
#include "common/recording/sample_recording.h"

namespace {

constexpr int64_t kFrameDuration = 400000;  // 25 pictures a second, in 100 ns
constexpr size_t kStartCodeBytes = 4;       // openh264 starts every unit with 00 00 00 01

struct Options {
  int width = 0;
  int height = 0;
  int frames = 0;
  std::string input, stream, truth;
  int idr = 12;
  bool prefixUnits = false;
  int slices = 1;
  int temporal = 1;
  bool setsOnce = false;
  std::set<int> forcedIdrs;
  int refFrames = 0;  // 0: the encoder's default
};

bool ParseList(const std::string& list, std::set<int>& numbers) {
  std::istringstream items(list);
  for (std::string item; std::getline(items, item, ',');) {
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) return false;
    numbers.insert(std::atoi(item.c_str()));
  }
  return !numbers.empty();
}

bool Parse(int argc, char** argv, Options& o) {
  if (argc < 7) return false;
  o.width = std::atoi(argv[1]);
  o.height = std::atoi(argv[2]);
  o.frames = std::atoi(argv[3]);
  o.input = argv[4];
  o.stream = argv[5];
  o.truth = argv[6];
  for (int i = 7; i < argc; ++i) {
    const std::string a = argv[i];
    const bool valued =
        a == "--idr" || a == "--slices" || a == "--temporal" || a == "--force-idr" || a == "--ref-frames";
    if (valued && i + 1 == argc) return false;
    if (a == "--idr")
      o.idr = std::atoi(argv[++i]);
    else if (a == "--slices")
      o.slices = std::atoi(argv[++i]);
    else if (a == "--temporal")
      o.temporal = std::atoi(argv[++i]);
    else if (a == "--force-idr") {
      if (!ParseList(argv[++i], o.forcedIdrs)) return false;
    } else if (a == "--ref-frames")
      o.refFrames = std::atoi(argv[++i]);
    else if (a == "--prefix-units")
      o.prefixUnits = true;
    else if (a == "--sets-once")
      o.setsOnce = true;
    else
      return false;
  }
  return o.width > 0 && o.height > 0 && o.width % 2 == 0 && o.height % 2 == 0 && o.frames > 0 && o.idr > 0 &&
         o.slices >= 1 && o.temporal >= 1 && o.temporal <= 4 && o.refFrames >= 0 && o.refFrames <= 16;
}

SEncParamExt ParamsOf(ISVCEncoder* encoder, const Options& o) {
  SEncParamExt p;
  encoder->GetDefaultParams(&p);
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = o.width;
  p.iPicHeight = o.height;
  p.fMaxFrameRate = 25.0f;
  p.iRCMode = RC_QUALITY_MODE;
  p.iTargetBitrate = 2000000;
  p.bEnableFrameSkip = false;
  p.iMultipleThreadIdc = 1;
  p.uiIntraPeriod = static_cast<unsigned>(o.idr);
  p.iTemporalLayerNum = o.temporal;
  p.bPrefixNalAddingCtrl = o.prefixUnits;
  if (o.setsOnce) p.eSpsPpsIdStrategy = CONSTANT_ID;
  if (o.refFrames > 0) p.iNumRefFrame = o.refFrames;
  p.iSpatialLayerNum = 1;
  SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  layer.iVideoWidth = o.width;
  layer.iVideoHeight = o.height;
  layer.fFrameRate = 25.0f;
  layer.iSpatialBitrate = p.iTargetBitrate;
  if (o.slices > 1) {
    layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    layer.sSliceArgument.uiSliceNum = static_cast<unsigned>(o.slices);
  }
  return p;
}

// The picture's units back to back; with --sets-once, the parameter sets of
// every picture but the first left out.
std::vector<uint8_t> PictureBytes(const SFrameBSInfo& info, bool keepSets) {
  std::vector<uint8_t> bytes;
  for (int l = 0; l < info.iLayerNum; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    const unsigned char* unit = layer.pBsBuf;
    for (int n = 0; n < layer.iNalCount; ++n) {
      const int length = layer.pNalLengthInByte[n];
      const int type = length > static_cast<int>(kStartCodeBytes) ? h264::NalTypeOf(unit[kStartCodeBytes]) : -1;
      if (keepSets || (type != h264::kNalSps && type != h264::kNalPps)) bytes.insert(bytes.end(), unit, unit + length);
      unit += length;
    }
  }
  return bytes;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Encode(ISVCEncoder* encoder, const Options& o) {
  const SEncParamExt params = ParamsOf(encoder, o);
  if (encoder->InitializeExt(&params) != cmResultSuccess) {
    std::fprintf(stderr, "openh264_encode: the encoder refused its parameters\n");
    return 1;
  }
  int format = videoFormatI420;
  encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  std::ifstream in(o.input, std::ios::binary);
  const size_t lumaSize = static_cast<size_t>(o.width) * o.height;
  std::vector<uint8_t> frame(lumaSize * 3 / 2);
  std::vector<uint8_t> stream;
  std::vector<recording::Sample> truth;
  int result = 0;
  for (int i = 0; i < o.frames; ++i) {
    if (!in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()))) {
      std::fprintf(stderr, "openh264_encode: %s holds only %d frames\n", o.input.c_str(), i);
      result = 1;
      break;
    }
    SSourcePicture picture{};
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = o.width;
    picture.iPicHeight = o.height;
    picture.iStride[0] = o.width;
    picture.iStride[1] = picture.iStride[2] = o.width / 2;
    picture.pData[0] = frame.data();
    picture.pData[1] = frame.data() + lumaSize;
    picture.pData[2] = frame.data() + lumaSize + lumaSize / 4;
    picture.uiTimeStamp = static_cast<long long>(i) * 40;
    SFrameBSInfo info{};
    if (o.forcedIdrs.count(i) != 0) encoder->ForceIntraFrame(true);
    if (encoder->EncodeFrame(&picture, &info) != cmResultSuccess) {
      std::fprintf(stderr, "openh264_encode: picture %d was not coded\n", i);
      result = 1;
      break;
    }
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) continue;
    recording::Sample sample;
    sample.bytes = PictureBytes(info, !o.setsOnce || truth.empty());
    sample.after = static_cast<uint32_t>(i + 1);
    sample.flags = recording::kTimed | (info.eFrameType == videoFrameTypeIDR ? recording::kSyncPoint : 0u);
    sample.start = i * kFrameDuration;
    sample.stop = (i + 1) * kFrameDuration;
    stream.insert(stream.end(), sample.bytes.begin(), sample.bytes.end());
    truth.push_back(std::move(sample));
  }
  encoder->Uninitialize();
  if (result == 0 && (!WriteFile(o.stream, stream) || !WriteFile(o.truth, recording::SerializeRecording(truth)))) {
    std::fprintf(stderr, "openh264_encode: cannot write %s or %s\n", o.stream.c_str(), o.truth.c_str());
    result = 1;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: openh264_encode WIDTH HEIGHT FRAMES IN.yuv OUT.h264 OUT.norvrec\n"
                 "       [--idr N] [--prefix-units] [--slices S] [--temporal T] [--sets-once]\n"
                 "       [--force-idr LIST] [--ref-frames N]\n");
    return 2;
  }
  ISVCEncoder* created = nullptr;
  if (WelsCreateSVCEncoder(&created) != 0 || created == nullptr) {
    std::fprintf(stderr, "openh264_encode: no encoder could be created\n");
    return 1;
  }
  const std::unique_ptr<ISVCEncoder, void (*)(ISVCEncoder*)> encoder(created, WelsDestroySVCEncoder);
  return Encode(encoder.get(), o);
}
