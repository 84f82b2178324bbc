// Creates and destroys one window, so that the prefix's desktop process is
// started before the tests, away from CTest's pipes, rather than by the first
// test that shows a window.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return 1;
  DestroyWindow(window);
  return 0;
}
