// The machine in a module's PE header, read from small byte fixtures laid
// out as the linkers lay them: a DOS header with e_lfanew at 0x3C, the
// "PE\0\0" signature there and the Machine field after it.
#include "common/pe/pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using pe::ImageMachine;
using pe::ImageStatus;

// A file's first bytes: "MZ", e_lfanew, the signature and the machine, and
// a few bytes of the rest of the file header after it.
std::vector<uint8_t> Image(uint16_t machine, uint32_t lfanew = 0x80) {
  std::vector<uint8_t> bytes(lfanew + 24, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<uint8_t>(lfanew >> (8 * i));
  bytes[lfanew] = 'P';
  bytes[lfanew + 1] = 'E';
  bytes[lfanew + 4] = static_cast<uint8_t>(machine);
  bytes[lfanew + 5] = static_cast<uint8_t>(machine >> 8);
  return bytes;
}

ImageMachine Read(const std::vector<uint8_t>& bytes) { return pe::ReadImageMachine(bytes.data(), bytes.size()); }

ImageMachine ReadFirst(const std::vector<uint8_t>& bytes, size_t size) {
  return pe::ReadImageMachine(bytes.data(), size);
}

TEST(PeImage, ReadsI386) {
  const ImageMachine image = Read(Image(0x014C));
  EXPECT_EQ(image.status, ImageStatus::kMachine);
  EXPECT_EQ(image.machine, pe::kMachineI386);
  EXPECT_EQ(pe::Describe(image), "i386");
  EXPECT_TRUE(pe::IsMachine(image, pe::kMachineI386));
  EXPECT_FALSE(pe::IsMachine(image, pe::kMachineAmd64));
}

TEST(PeImage, ReadsAmd64) {
  const ImageMachine image = Read(Image(0x8664));
  EXPECT_EQ(image.status, ImageStatus::kMachine);
  EXPECT_EQ(image.machine, pe::kMachineAmd64);
  EXPECT_EQ(pe::Describe(image), "amd64");
}

// The header may sit anywhere e_lfanew points, right after the DOS header
// or far behind it; only the bytes it points to count.
TEST(PeImage, FollowsTheHeaderOffset) {
  EXPECT_TRUE(pe::IsMachine(Read(Image(pe::kMachineAmd64, 0x40)), pe::kMachineAmd64));
  EXPECT_TRUE(pe::IsMachine(Read(Image(pe::kMachineI386, 0x1000)), pe::kMachineI386));
  // A second "PE" where a careless reader would look does not count.
  std::vector<uint8_t> bytes = Image(pe::kMachineI386, 0x100);
  bytes[0x80] = 'P';
  bytes[0x81] = 'E';
  bytes[0x84] = 0x64;
  bytes[0x85] = 0x86;
  EXPECT_TRUE(pe::IsMachine(Read(bytes), pe::kMachineI386));
}

TEST(PeImage, NamesOtherMachines) {
  EXPECT_EQ(pe::Describe(Read(Image(pe::kMachineArm64))), "arm64");
  EXPECT_EQ(pe::Describe(Read(Image(pe::kMachineArmNt))), "arm");
  EXPECT_EQ(pe::Describe(Read(Image(pe::kMachineIa64))), "ia64");
  EXPECT_EQ(pe::Describe(Read(Image(0x01F0))), "machine 0x01F0");
  EXPECT_EQ(pe::MachineName(0), "machine 0x0000");
}

// A file that ends before the Machine field its headers point to.
TEST(PeImage, TruncatedHeadersAreTold) {
  const std::vector<uint8_t> bytes = Image(pe::kMachineAmd64);
  const size_t machineEnd = 0x80 + 6;
  for (size_t size : {size_t{1}, size_t{2}, size_t{0x3C}, size_t{63}, size_t{64}, size_t{0x80}, size_t{0x82},
                      size_t{0x84}, machineEnd - 1}) {
    EXPECT_EQ(ReadFirst(bytes, size).status, ImageStatus::kTruncated) << size << " bytes";
  }
  EXPECT_EQ(ReadFirst(bytes, machineEnd).status, ImageStatus::kMachine);
  EXPECT_EQ(pe::Describe(ReadFirst(bytes, 0x82)), "truncated PE header");
  // e_lfanew far beyond the end of a small file.
  std::vector<uint8_t> far = Image(pe::kMachineI386);
  far[0x3C] = far[0x3D] = far[0x3E] = far[0x3F] = 0xFF;
  EXPECT_EQ(Read(far).status, ImageStatus::kTruncated);
}

TEST(PeImage, WhatIsNoPeImageIsTold) {
  EXPECT_EQ(Read({}).status, ImageStatus::kNotPe);
  // Text, however short.
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  EXPECT_EQ(Read(text).status, ImageStatus::kNotPe);
  EXPECT_EQ(ReadFirst(text, 1).status, ImageStatus::kNotPe);
  EXPECT_EQ(Read({'M', 'X'}).status, ImageStatus::kNotPe);
  // A DOS program: "MZ" without a PE signature where e_lfanew points.
  std::vector<uint8_t> dos = Image(pe::kMachineI386);
  dos[0x80] = 'N';
  EXPECT_EQ(Read(dos).status, ImageStatus::kNotPe);
  EXPECT_EQ(pe::Describe(Read(dos)), "not a PE image");
  // The signature already wrong in the two bytes there, though cut short.
  EXPECT_EQ(ReadFirst(dos, 0x82).status, ImageStatus::kNotPe);
  // "PE" without its two zero bytes.
  std::vector<uint8_t> nonzero = Image(pe::kMachineI386);
  nonzero[0x83] = 1;
  EXPECT_EQ(Read(nonzero).status, ImageStatus::kNotPe);
  // No DOS header at all: the file begins with the PE signature.
  std::vector<uint8_t> bare = Image(pe::kMachineI386);
  bare.erase(bare.begin(), bare.begin() + 0x80);
  EXPECT_EQ(Read(bare).status, ImageStatus::kNotPe);
}

// Through the reader a file gives: one that fails is unreadable, whichever
// read fails.
TEST(PeImage, AReaderThatFailsIsUnreadable) {
  const std::vector<uint8_t> bytes = Image(pe::kMachineAmd64);
  EXPECT_EQ(pe::ReadImageMachine([](uint64_t, uint8_t*, size_t) -> long long { return -1; }).status,
            ImageStatus::kUnreadable);
  const auto failsBehindTheDosHeader = [&bytes](uint64_t offset, uint8_t* out, size_t size) -> long long {
    if (offset != 0) return -1;
    std::copy(bytes.begin(), bytes.begin() + size, out);
    return static_cast<long long>(size);
  };
  const ImageMachine image = pe::ReadImageMachine(failsBehindTheDosHeader);
  EXPECT_EQ(image.status, ImageStatus::kUnreadable);
  EXPECT_EQ(pe::Describe(image), "unreadable");
  // Reads at the offsets asked, however the bytes come.
  std::vector<uint64_t> offsets;
  const auto recorded = [&bytes, &offsets](uint64_t offset, uint8_t* out, size_t size) -> long long {
    offsets.push_back(offset);
    const size_t n = offset >= bytes.size() ? 0 : std::min(size, static_cast<size_t>(bytes.size() - offset));
    std::copy(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + n), out);
    return static_cast<long long>(n);
  };
  EXPECT_TRUE(pe::IsMachine(pe::ReadImageMachine(recorded), pe::kMachineAmd64));
  EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 0x80}));
}

}  // namespace
