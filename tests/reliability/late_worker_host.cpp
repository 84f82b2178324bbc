// A host whose property worker outlives both of the library's joins: the
// worker's sends, through Norvane.dll's own import, are held 6 s after its OK
// click. The host opens a session, encodes, closes and unloads the library
// while the worker is still inside the held send, then waits for the worker
// to come back. Exit code 0 when it got there, with result.txt saying what
// each call answered; a worker that runs unloaded code crashes it instead.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "norvane.h"
#include "tests/reliability/import_patch.h"
#include "tests/support/encoder_params.h"

namespace {

constexpr int kWidth = 64, kHeight = 48, kFrames = 5;
constexpr DWORD kHoldMs = 6000;

decltype(&SendMessageTimeoutW) realSend = nullptr;
volatile LONG held = 0;

LRESULT WINAPI SendThenHoldAfterOk(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT ms,
                                   PDWORD_PTR result) {
  const LRESULT sent = realSend(window, message, wParam, lParam, flags, ms, result);
  if (message == BM_CLICK && GetDlgCtrlID(window) == IDOK && InterlockedExchange(&held, 1) == 0) Sleep(kHoldMs);
  return sent;
}

}  // namespace

int main() {
  FILE* results = std::fopen("result.txt", "wb");
  if (results == nullptr) return 2;
  HMODULE library = LoadLibraryW(L"Norvane.dll");
  auto create = library ? reinterpret_cast<NorvCreateEncoderFn>(
                              reinterpret_cast<void*>(GetProcAddress(library, "NORVCreateEncoder")))
                        : nullptr;
  EncoderOps ops{};
  if (create == nullptr || create(&ops) != NORV_OK) return 3;
  int delivered = 0;
  {
    ScopedImportPatch sends("USER32.dll", "SendMessageTimeoutW", reinterpret_cast<const void*>(&SendThenHoldAfterOk),
                            library);
    if (!sends.patched()) return 4;
    realSend = sends.original<decltype(&SendMessageTimeoutW)>();
    void* token = nullptr;
    const EncoderParams params = TestEncoderParams(kWidth, kHeight, false);
    std::fprintf(results, "init=%d\n", ops.init(&token, &params));
    std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2, 0x40), buffer(1 << 20);
    for (int n = 0; n < kFrames; ++n) {
      frame[n] = 0xc0;
      ops.encode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size()));
    }
    ops.encode(nullptr, nullptr, nullptr, 0);
    for (;;) {
      uint32_t length = static_cast<uint32_t>(buffer.size());
      int32_t header = 0;
      if (ops.getEncodedFrame(nullptr, buffer.data(), &length, &header) != NORV_OK || length == 0) break;
      ++delivered;
    }
    std::fprintf(results, "close=%d\n", ops.close());
  }
  std::fprintf(results, "delivered=%d\nheld=%ld\n", delivered, held);
  std::fflush(results);
  FreeLibrary(library);
  // The worker comes back from its send into the library's code, then ends.
  Sleep(kHoldMs + 2000);
  std::fprintf(results, "survived=1\n");
  std::fclose(results);
  return 0;
}
