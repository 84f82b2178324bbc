// Windows that look more or less like the encoder's property frame, with a
// control for every identifier the property automation drives. Every window
// and control is subclassed so that a driving message reaching it is
// recorded. They live on the creating thread, which must pump messages.
#pragma once

#include <windows.h>

#include "common/win_handles.h"

#include <vector>

// Where a control sits: on the frame, the page host or the page dialog.
enum DecoyLevel { kOnFrame = 0, kOnPageHost = 1, kOnPageDialog = 2 };

struct DrivenMessage {
  int controlId;  // of the window that received it
  int level;      // DecoyLevel
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// CB_SETCURSEL, BM_CLICK, TBM_SETPOS or BM_SETCHECK.
bool IsDrivingMessage(UINT message);

class DecoyFrame {
 public:
  enum class Shape {
    PlainDialog,   // the controls sit on the top-level window itself
    PageHostOnly,  // a child with id 0 holds the controls; it has no child with id 0
    FullFrame,     // top-level, child id 0, its child id 0 holding the page's controls
  };
  // Every shape has OK and Apply on the frame. FullFrame also has a second set
  // of page controls on the page host, where no lookup should land.

  // className: L"#32770" for a dialog, or a class this process registered.
  // missingIds: page controls to leave out.
  DecoyFrame(const wchar_t* className, Shape shape, std::vector<int> missingIds = {});
  ~DecoyFrame();
  DecoyFrame(const DecoyFrame&) = delete;
  DecoyFrame& operator=(const DecoyFrame&) = delete;

  bool created() const { return frame_ != nullptr; }
  HWND frame() const { return frame_; }
  // For a PageHostOnly frame: adds the page dialog, with its own page
  // controls, below the page host, which completes the frame's shape.
  void CompletePageDialog();

  const std::vector<DrivenMessage>& received() const { return received_; }
  // Every combo box unselected, every check box clear, every slider at its start.
  bool ControlsUntouched() const;

  // The frame-shaped window class that is not a dialog.
  static const wchar_t* OtherClassName();

 private:
  static LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR level,
                                 DWORD_PTR self);
  HWND Watch(HWND window, int level);
  void AddControl(HWND parent, int level, const wchar_t* className, DWORD style, int id);
  void AddPageControls(HWND parent, int level);

  std::vector<int> missing_;
  HWND frame_ = nullptr;
  HWND pageHost_ = nullptr;
  std::vector<HWND> controls_;
  std::vector<DrivenMessage> received_;
};

// A decoy made, held and destroyed by a thread of its own: a dialog the host
// shows on another thread. A thread that does not pump stands for one that
// stopped answering: messages sent to its windows wait until Finish.
class DecoyThread {
 public:
  DecoyThread(DecoyFrame::Shape shape, bool pumping);
  ~DecoyThread();
  DecoyThread(const DecoyThread&) = delete;
  DecoyThread& operator=(const DecoyThread&) = delete;

  bool created() const { return created_; }
  DWORD threadId() const { return threadId_; }
  // Answers what was sent meanwhile, destroys the decoy and ends the thread.
  void Finish();
  // After Finish: the driving messages its controls received, and whether
  // every control still shows its start.
  size_t received() const { return received_; }
  bool untouched() const { return untouched_; }

 private:
  static DWORD WINAPI Main(void* self);

  DecoyFrame::Shape shape_;
  bool pumping_;
  UniqueHandle ready_, done_;
  UniqueHandle thread_;
  DWORD threadId_ = 0;
  bool created_ = false;
  size_t received_ = 0;
  bool untouched_ = false;
};

// A control-free dialog window from an in-memory template: top-level, or a
// child (its id is then 0, as for a property page).
HWND CreateEmptyDialog(HWND parent);

// Dispatches this thread's messages for ms milliseconds.
void PumpMessages(DWORD ms);

constexpr int kDecoyStartPosition = 5;
