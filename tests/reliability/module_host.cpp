// A host program run in a folder of its own, so that the library finds there
// exactly the companion modules a test put beside it. It loads Norvane.dll
// by name, or, when NORV_HOST_LIBRARY names a path, from there as a host
// keeps a plugin (by full path, its imports resolved beside it), opens a
// session and closes it twice, and writes what happened to
// result.txt as key=value lines. Given the path of a working Framewell.dll,
// it then puts that module in place and encodes a few frames (input.yuv,
// stream.h264), to show the library works again once the module is fixed.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "norvane.h"
#include "tests/reliability/process_figures.h"
#include "tests/support/encoder_params.h"

namespace {

constexpr int kWidth = 64, kHeight = 48, kFrames = 8;

FILE* results = nullptr;

void Report(const char* key, long long value) { std::fprintf(results, "%s=%lld\n", key, value); }

std::vector<uint8_t> Picture(int n) {
  std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2);
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c)
      frame[r * kWidth + c] = static_cast<uint8_t>(r * 4 + c * 3 + (c / 16 == n % 4 ? 90 : 0));
  for (size_t i = kWidth * kHeight; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(128 + (i + n) % 7);
  return frame;
}

void WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

int EncodeAgain(const EncoderOps& ops, const EncoderParams& params) {
  void* token = nullptr;
  Report("init2", ops.init(&token, &params));
  std::vector<uint8_t> raw, stream, buffer(1 << 20);
  int delivered = 0;
  auto collect = [&] {
    for (;;) {
      uint32_t length = static_cast<uint32_t>(buffer.size());
      int32_t header = 0;
      if (ops.getEncodedFrame(nullptr, buffer.data(), &length, &header) != NORV_OK || length == 0) return;
      stream.insert(stream.end(), buffer.begin(), buffer.begin() + length);
      ++delivered;
    }
  };
  for (int n = 0; n < kFrames; ++n) {
    std::vector<uint8_t> frame = Picture(n);
    raw.insert(raw.end(), frame.begin(), frame.end());
    ops.encode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size()));
    collect();
  }
  ops.encode(nullptr, nullptr, nullptr, 0);
  collect();
  Report("delivered", delivered);
  Report("close2", ops.close());
  WriteFile("input.yuv", raw);
  WriteFile("stream.h264", stream);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  results = std::fopen("result.txt", "w");
  if (results == nullptr) return 2;
  // The host keeps COM for the whole run, as hosts commonly do.
  CoInitialize(nullptr);
  Report("platform_handles_per_graph", PlatformHandlesPerGraph());

  const ProcessFigures before = ReadProcessFigures();
  wchar_t path[MAX_PATH];
  const DWORD pathLength = GetEnvironmentVariableW(L"NORV_HOST_LIBRARY", path, MAX_PATH);
  HMODULE library = pathLength > 0 && pathLength < MAX_PATH
                        ? LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                        : LoadLibraryW(L"Norvane.dll");
  Report("load_error", library == nullptr ? static_cast<long long>(GetLastError()) : 0);
  if (library == nullptr) {
    Report("handles_before", before.handles);
    Report("handles_after", CountProcessHandles());
    std::fclose(results);
    return 0;
  }
  auto createEncoder =
      reinterpret_cast<NorvCreateEncoderFn>(reinterpret_cast<void*>(GetProcAddress(library, "NORVCreateEncoder")));
  EncoderOps ops{};
  Report("create", createEncoder(&ops));
  const EncoderParams params = TestEncoderParams(kWidth, kHeight);

  // The first opening also opens what stays for the process (the log file,
  // COM's registry keys); a second failing one must leave nothing more.
  void* token = nullptr;
  Report("init1", ops.init(&token, &params));
  Report("close1", ops.close());
  const ProcessFigures first = SettledProcessFigures(before);
  Report("init1_again", ops.init(&token, &params));
  Report("close1_again", ops.close());
  const ProcessFigures again = SettledProcessFigures(first);
  Report("handles_before", first.handles);
  Report("handles_after", again.handles);
  Report("threads_before", first.threads);
  Report("threads_after", again.threads);

  if (argc > 1) {
    std::wstring working(argv[1], argv[1] + std::strlen(argv[1]));
    Report("copied", CopyFileW(working.c_str(), L"Framewell.dll", FALSE) ? 1 : 0);
    EncodeAgain(ops, params);
  }
  std::fclose(results);
  FreeLibrary(library);
  CoUninitialize();
  return 0;
}
