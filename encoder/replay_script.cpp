/*
 * Loads a file for replay and rebuilds coded pictures from it. Load reads the whole file, then
 * either parses it as a recording or cuts it into access units, whose spans are offsets into
 * stream_. AccessUnit later turns one span into a CodedPicture with uniform start codes. After
 * Load the script is handed out as const, so its contents stay fixed while it is shared.
 */
#include "encoder/replay_script.h"

#include <vfwmsgs.h>

#include <cwctype>
#include <new>
#include <string>

#include "common/h264/nal_types.h"
#include "common/h264/start_codes.h"
#include "common/win_handles.h"

namespace soft_encoder {

namespace {

HRESULT LastError() {
  const DWORD error = GetLastError();
  // HRESULT_FROM_WIN32 of ERROR_SUCCESS would be S_OK, so a failure without an error code becomes
  // E_FAIL.
  return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HRESULT ReadWholeFile(const wchar_t* path, std::vector<uint8_t>& bytes) {
  UniqueHandle file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastError();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return LastError();
  // A 32-bit process could not hold a larger stream next to its graph.
  if (size.QuadPart > 0x40000000) return VFW_E_INVALID_FILE_FORMAT;
  bytes.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    // The limit of 0x40000000 bytes checked above guarantees that this cast loses nothing.
    const DWORD ask = static_cast<DWORD>(bytes.size() - done);
    if (!ReadFile(file.get(), bytes.data() + done, ask, &read, nullptr)) return LastError();
    // A read of zero bytes before the expected size would otherwise keep the loop running forever.
    if (read == 0) return VFW_E_INVALID_FILE_FORMAT;
    done += read;
  }
  return S_OK;
}

bool NamesAnnexB(const wchar_t* path) {
  std::wstring name(path);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  auto endsWith = [&name](const std::wstring& end) {
    // The name must be longer than the ending, so a path that is just ".264" does not match.
    return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  return endsWith(L".h264") || endsWith(L".264");
}

}  // namespace

// *out is assigned only on success; on failure the caller's pointer keeps its old value.
HRESULT ReplayScript::Load(const wchar_t* path, std::shared_ptr<const ReplayScript>* out) {
  try {
    auto script = std::make_shared<ReplayScript>();
    HRESULT hr = ReadWholeFile(path, script->stream_);
    if (FAILED(hr)) return hr;
    const std::vector<uint8_t>& bytes = script->stream_;
    // Content is tested before the name, so a recording is recognised whatever its extension.
    if (recording::StartsAsRecording(bytes.data(), bytes.size())) {
      if (recording::ParseRecording(bytes.data(), bytes.size(), &script->samples_) != recording::ParseResult::kOk)
        return VFW_E_INVALID_FILE_FORMAT;
      script->recording_ = true;
      script->stream_.clear();
      // clear() alone would keep the capacity; this asks for the memory to be given back.
      script->stream_.shrink_to_fit();
    } else if (NamesAnnexB(path)) {
      script->units_ = h264::CutAccessUnits(bytes.data(), bytes.size());
      if (script->units_.empty()) return VFW_E_INVALID_FILE_FORMAT;
    } else {
      return VFW_E_UNKNOWN_FILE_TYPE;
    }
    *out = std::move(script);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The index must be below accessUnits(); it is not checked. Start codes of the source are replaced
// by the requested length, and out.times is left untouched.
void ReplayScript::AccessUnit(size_t index, int startCodeBytes, CodedPicture& out) const {
  const h264::ByteSpan span = units_[index];
  const uint8_t* bytes = stream_.data() + span.begin;
  static constexpr uint8_t kLongStartCode[4] = {0, 0, 0, 1};
  // Skipping the first zero of the long start code gives the three-byte form 0, 0, 1.
  const uint8_t* startCode = kLongStartCode + (startCodeBytes == 3 ? 1 : 0);
  out.idr = false;
  out.bytes.clear();
  out.units.clear();
  h264::NalUnitReader reader(bytes, span.end - span.begin);
  for (h264::NalUnitSpan unit; reader.Next(unit);) {
    const size_t last = h264::UnitPayloadEnd(bytes, unit);
    // A unit with nothing between its header position and its payload end is dropped, which also
    // keeps the header read below in bounds.
    if (last == unit.header) continue;
    const int type = h264::NalTypeOf(bytes[unit.header]);
    out.idr = out.idr || type == h264::kNalIdrSlice;
    // Recorded before the bytes are appended, so the current size is the unit's offset. With
    // 4-byte start codes, units of 10 and 20 bytes get offset 0, size 14 and offset 14, size 24.
    out.units.push_back({out.bytes.size(), static_cast<size_t>(startCodeBytes) + (last - unit.header), type});
    out.bytes.insert(out.bytes.end(), startCode, startCode + startCodeBytes);
    out.bytes.insert(out.bytes.end(), bytes + unit.header, bytes + last);
  }
}

}  // namespace soft_encoder
