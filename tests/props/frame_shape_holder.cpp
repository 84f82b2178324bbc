// Holds a frame-shaped dialog in a process of its own for the property
// automation's tests. Usage: frame_shape_holder <event prefix>. Signals
// "<prefix>_ready" once the dialog exists, pumps messages until
// "<prefix>_done" is signalled, then exits with the number of driving
// messages its controls received, plus 1000 if a control changed.
#include <windows.h>

#include <string>

#include "common/win_handles.h"
#include "tests/props/decoy_windows.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2000;
  const std::string prefix = argv[1];
  UniqueHandle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, (prefix + "_ready").c_str()));
  UniqueHandle done(OpenEventA(SYNCHRONIZE, FALSE, (prefix + "_done").c_str()));
  if (!ready || !done) return 3000;
  DecoyFrame frame(L"#32770", DecoyFrame::Shape::FullFrame);
  if (!frame.created()) return 4000;
  SetEvent(ready.get());
  HANDLE handles[] = {done.get()};
  while (MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return static_cast<int>(frame.received().size()) + (frame.ControlsUntouched() ? 0 : 1000);
}
