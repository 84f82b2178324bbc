/*
 * Finds the machine type of a PE image with two small reads through a callback: the 64-byte DOS
 * header, then six bytes at the offset stored in it. The memory overload wraps its bytes in such a
 * callback, so both forms share the same checks. The outcome is a status with a machine value,
 * which the last functions turn into text.
 */
#include "common/pe/pe_image.h"

#include <cstdio>
#include <cstring>

namespace pe {

namespace {

constexpr uint64_t kDosHeaderBytes = 64;
constexpr uint64_t kLfanewOffset = 0x3C;
// The signature "PE\0\0" and the Machine field after it.
constexpr size_t kSignatureAndMachine = 6;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

ImageMachine Status(ImageStatus status) { return ImageMachine{status, 0}; }

}  // namespace

ImageMachine ReadImageMachine(const ReadAt& read) {
  uint8_t dos[kDosHeaderBytes];
  const long long got = read(0, dos, sizeof dos);
  if (got < 0) return Status(ImageStatus::kUnreadable);
  // Whatever does not begin "MZ" is no image, however short it is.
  if (got == 0 || dos[0] != 'M' || (got >= 2 && dos[1] != 'Z')) return Status(ImageStatus::kNotPe);
  // Tested after the magic, so a ten-byte file beginning "MZ" is truncated while a ten-byte text
  // is no image.
  if (static_cast<uint64_t>(got) < kDosHeaderBytes) return Status(ImageStatus::kTruncated);
  const uint64_t lfanew = Le32(dos + kLfanewOffset);
  uint8_t pe[kSignatureAndMachine];
  const long long peGot = read(lfanew, pe, sizeof pe);
  if (peGot < 0) return Status(ImageStatus::kUnreadable);
  // A signature that is already wrong in the bytes there says more than
  // their being cut short.
  static const uint8_t kSignature[4] = {'P', 'E', 0, 0};
  // Only the bytes that arrived are compared; with none, memcmp finds no difference and the next
  // check answers kTruncated.
  if (std::memcmp(pe, kSignature, static_cast<size_t>(peGot < 4 ? peGot : 4)) != 0) return Status(ImageStatus::kNotPe);
  if (static_cast<size_t>(peGot) < sizeof pe) return Status(ImageStatus::kTruncated);
  // The low byte comes first: 64 86 gives 0x8664.
  return ImageMachine{ImageStatus::kMachine, static_cast<uint16_t>(pe[4] | pe[5] << 8)};
}

ImageMachine ReadImageMachine(const uint8_t* bytes, size_t size) {
  return ReadImageMachine([bytes, size](uint64_t offset, uint8_t* out, size_t wanted) -> long long {
    // The offset comes from the image itself and may point far past its end. Answering 0 and not
    // -1 makes that truncated, not unreadable, and keeps the subtraction below from wrapping.
    if (offset >= size) return 0;
    const size_t n = static_cast<size_t>(size - offset) < wanted ? static_cast<size_t>(size - offset) : wanted;
    std::memcpy(out, bytes + offset, n);
    return static_cast<long long>(n);
  });
}

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case kMachineI386:
      return "i386";
    case kMachineAmd64:
      return "amd64";
    case kMachineArm64:
      return "arm64";
    case kMachineArmNt:
      return "arm";
    case kMachineIa64:
      return "ia64";
    default: {
      char text[24];
      std::snprintf(text, sizeof text, "machine 0x%04X", static_cast<unsigned>(machine));
      return text;
    }
  }
}

std::string Describe(const ImageMachine& image) {
  switch (image.status) {
    case ImageStatus::kMachine:
      return MachineName(image.machine);
    case ImageStatus::kTruncated:
      return "truncated PE header";
    case ImageStatus::kNotPe:
      return "not a PE image";
    case ImageStatus::kMissing:
      return "missing";
    case ImageStatus::kUnreadable:
      break;
  }
  return "unreadable";
}

}  // namespace pe
