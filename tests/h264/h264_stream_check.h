#pragma once
// What the tests need to look at a coded stream: the NAL units as they were
// handed out, the slice structure parsed back, and Debian's ffmpeg/ffprobe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/h264/lossless_h264_encoder.h"

struct CollectedNal {
  int type;  // as the sink was told
  std::vector<uint8_t> bytes;
};

class NalCollector : public NalSink {
 public:
  bool OnNal(const uint8_t* data, size_t size, int nalType) override;

  std::vector<CollectedNal> nals;
  // OnNal answers false from this call on (counting from 0); -1: never.
  int refuseFromCall = -1;
  int calls = 0;
};

// One coded picture parsed back from its slice NAL unit.
struct ParsedSlice {
  bool idr = false;
  int nalRefIdc = 0;
  uint32_t frameNum = 0;
  uint32_t idrPicId = 0;
  int skipped = 0;
  std::vector<int> pcmMbs;  // addresses of the I_PCM macroblocks
};

// Parses log2_max_frame_num from an SPS NAL unit.
int ParseLog2MaxFrameNum(const std::vector<uint8_t>& spsNal);

// Parses a slice NAL unit of this coder (no deblocking, PCM or skip only);
// adds a test failure and returns false when it is malformed.
bool ParseSlice(const std::vector<uint8_t>& nal, int log2MaxFrameNum, int totalMbs, ParsedSlice& out);

// first_mb_in_slice of a slice NAL unit.
uint32_t FirstMbInSlice(const std::vector<uint8_t>& nal);

// Concatenation of the collected units.
std::vector<uint8_t> StreamBytes(const std::vector<CollectedNal>& nals);

// A folder of its own below the working directory for the current test.
std::string TestFolder();
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
// Runs a shell command; returns its standard output, and its exit code in *status.
std::string RunCommand(const std::string& command, int* status);

// ffmpeg's decoding of the stream file to raw I420; empty when it failed.
std::vector<uint8_t> DecodeWithFfmpeg(const std::string& streamPath, const std::string& outPath);
// ffprobe's key_frame flag of every decoded frame.
std::vector<int> KeyFramesWithFfprobe(const std::string& streamPath);
// ffprobe's pict_type of every decoded frame, in display order ("IBBP...").
std::string PictureTypesWithFfprobe(const std::string& streamPath);
// ffprobe's value of one stream entry (for instance "sample_aspect_ratio").
std::string StreamEntryWithFfprobe(const std::string& streamPath, const std::string& entry);
