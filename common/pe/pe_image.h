// The machine a Windows module is built for, from the Machine field of its
// PE file header: "MZ" at 0, the header's offset (e_lfanew) at 0x3C,
// "PE\0\0" there, the 16-bit Machine right after it (all little-endian).
// Pure: it reads the bytes it is handed, so every tree builds it and its test
// runs natively; the tools and the 64-bit library read files through
// ReadImageMachineOfFile (pe_image_file.h, Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pe {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArm64 = 0xAA64;
constexpr uint16_t kMachineArmNt = 0x01C4;
constexpr uint16_t kMachineIa64 = 0x0200;

enum class ImageStatus {
  kMachine,     // a PE header was found: machine holds its Machine field
  kTruncated,   // the file ends before the Machine field its headers point to
  kNotPe,       // no "MZ" at its start, or no "PE\0\0" where e_lfanew points
  kMissing,     // no file at the path (the file reader only)
  kUnreadable,  // the file could not be opened or read (the file reader only)
};

struct ImageMachine {
  ImageStatus status = ImageStatus::kNotPe;
  uint16_t machine = 0;
};

// Copies up to size bytes from offset into out and answers how many it
// copied: fewer at the end of the data, and -1 when it cannot read at all.
using ReadAt = std::function<long long(uint64_t offset, uint8_t* out, size_t size)>;

// The machine of the image that read gives the bytes of.
ImageMachine ReadImageMachine(const ReadAt& read);
// The same over bytes in memory: a file's first size bytes.
ImageMachine ReadImageMachine(const uint8_t* bytes, size_t size);

// "i386", "amd64", "arm64", "arm", "ia64", or "machine 0x01F0" for another.
std::string MachineName(uint16_t machine);
// The machine's name, or "truncated PE header", "not a PE image",
// "unreadable".
std::string Describe(const ImageMachine& image);

inline bool IsMachine(const ImageMachine& image, uint16_t machine) {
  return image.status == ImageStatus::kMachine && image.machine == machine;
}

}  // namespace pe
