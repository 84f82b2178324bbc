#include "encoder/page_shape.h"

namespace soft_encoder {

namespace {

// A static text where the control was, under its id and with its text.
void ReplaceByStatic(HWND dialog, HWND control, int32_t id) {
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  wchar_t text[64] = {};
  GetWindowTextW(control, text, 64);
  DestroyWindow(control);
  // No SS_NOTIFY: a click on it sends the page nothing, as with any label.
  HWND label = CreateWindowExW(0, L"Static", text, WS_CHILD | WS_VISIBLE | SS_LEFT, place.left, place.top,
                               place.right - place.left, place.bottom - place.top, dialog,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
  if (label != nullptr) SendMessageW(label, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
}

}  // namespace

void ShapePage(HWND dialog, const SoftEncoderBehaviour& behaviour) {
  for (int32_t id : kPageControlIds) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) continue;
    if ((behaviour.pageWithout & PageControlBit(id)) != 0) {
      DestroyWindow(control);
    } else if ((behaviour.pageStatic & PageControlBit(id)) != 0) {
      ReplaceByStatic(dialog, control, id);
    }
  }
}

}  // namespace soft_encoder
