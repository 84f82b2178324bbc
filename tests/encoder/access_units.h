// The encoder's output read back as H.264 sees it: each sample split at its
// start codes into NAL units, and the units grouped into access units by
// H.264's rule for the first unit of a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/encoder/encoder_test_support.h"

struct SampleNalUnit {
  size_t sample;          // index of the sample that holds it
  size_t startCodeBytes;  // 3 or 4
  int type;
  int firstMb;                 // first_mb_in_slice of a slice; -1 for other units
  int sliceType;               // slice_type of a slice; -1 for other units
  std::vector<uint8_t> bytes;  // with the start code
};

struct AccessUnit {
  std::vector<SampleNalUnit> units;
  bool idr() const;
  int slices() const;
};

// The units of every sample, in order. A sample that does not begin with a
// start code adds a test failure.
std::vector<SampleNalUnit> NalUnitsOf(const std::vector<GrabbedSample>& samples);

// A new access unit begins at a delimiter, or at a parameter set, SEI or
// slice with first_mb_in_slice 0 once the current one holds a slice.
std::vector<AccessUnit> AccessUnitsOf(const std::vector<SampleNalUnit>& units);

// The units' bytes back to back: the Annex B stream.
std::vector<uint8_t> StreamOf(const std::vector<SampleNalUnit>& units);
