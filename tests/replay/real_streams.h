// The real encoders' streams of make_streams.sh, as the replay tests read
// them: each one's access units by its ground truth (ffprobe's packets for
// libx264, openh264's own output per picture), and the NAL units of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Those of openh264 include streams derived from its output: an encoder
// restarted with the same ids (openh264_restart), an SEI after each picture's
// last slice before the next picture's delimiter (sei_after_slices), and
// twelve zero bytes before each sample (zero_runs).
struct RealStream {
  const char* name;
  int width;
  int height;
  int idrInterval;
  int bFrames;              // what a host would ask for it
  bool recordedPerPicture;  // openh264 and derived: NAME.norvrec; libx264: NAME.packets
};

extern const RealStream kRealStreams[];
extern const size_t kRealStreamCount;

// How the stand-in gives a stream back: an Annex B file packed by a profile,
// or one of the encoder's recordings.
struct Packaging {
  const char* name;
  const char* profile;    // after replay=PATH
  const char* recording;  // replays NAME.RECORDING, the encoder's own samples; null: NAME.h264
};

struct ReplayRow {
  RealStream stream;
  Packaging packaging;
};

// Every stream in every packaging it has (recordings only for the streams
// recorded per picture).
std::vector<ReplayRow> ReplayRows(const Packaging* packagings, size_t count);
// The stand-in's behaviour profile that replays the row.
std::string ReplayProfile(const ReplayRow& row);

// NAME.EXTENSION in the folder make_streams.sh fills, from a test's working
// directory.
std::string StreamFile(const RealStream& stream, const char* extension);

// The stream's access units, each as it lies in NAME.h264; empty when the
// ground truth cannot be read or does not tile the stream.
std::vector<Bytes> GroundTruthAccessUnits(const RealStream& stream);

struct Unit {
  int type;
  int startCodeBytes;
  Bytes payload;  // from the NAL header byte on, trailing zero bytes left off
  bool operator==(const Unit& other) const { return type == other.type && payload == other.payload; }
};

std::vector<Unit> UnitsOf(const Bytes& bytes);
bool IsParameterSet(const Unit& unit);

Bytes ReadBinaryFile(const std::string& path);
