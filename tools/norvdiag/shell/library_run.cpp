#include "tools/norvdiag/shell/library_run.h"

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "norvane.h"
#include "common/win_handles.h"
#include "tools/common/norvane_library.h"
#include "tools/norvdiag/core/frame_shapes.h"
#include "tools/norvdiag/core/test_pattern.h"
#include "tools/norvdiag/shell/pumping_wait.h"

namespace norvdiag {

namespace {

// After the end of the stream an empty answer stops the graph; frames may
// still come after the first few.
constexpr int kEmptyAnswersAfterEnd = 3;
constexpr auto kLateFrameWait = std::chrono::seconds(2);
constexpr DWORD kPollMs = 5;
// The library's own bounded waits in one stream (5 s for the encoder to take
// a frame, 2 s for the end of the stream) and the late-frame wait above: a
// library that spends them is slow, not stuck.
constexpr DWORD kLibraryBoundsMs = 10000;

constexpr char kInitCall[] = "NORVInit";
constexpr char kEncodeCall[] = "NORVEncode";

// Shared with the host thread, which may outlive the wait for it.
struct HostRun {
  LibraryRequest request;
  std::mutex lock;
  LibraryFacts facts;
  const char* inside = "";   // the operation the host thread is in
  bool outOfMemory = false;  // the host's own buffers did not fit
  UniqueHandle finished{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

  void Enter(const char* operation) {
    std::lock_guard<std::mutex> hold(lock);
    inside = operation;
  }

  void RanOutOfMemory() {
    std::lock_guard<std::mutex> hold(lock);
    outOfMemory = true;
  }
};

class Host {
 public:
  Host(HostRun& run, const EncoderOps& ops) : run_(run), ops_(ops) {}

  void Run() {
    const LibraryRequest& r = run_.request;
    EncoderParams params = {r.width, r.height, 1, 25, 1, 1, 4000000, 4000000, r.bFrames, r.gop, 0};
    void* token = nullptr;
    run_.Enter(kInitCall);
    int32_t init = ops_.init(&token, &params);
    Update([&](LibraryFacts& f) { f.initResult = init; });
    if (init == NORV_OK) {
      try {
        Stream();
      } catch (const std::bad_alloc&) {
        run_.RanOutOfMemory();
      }
    }
    run_.Enter("NORVClose");
    ops_.close();
    run_.Enter("");
  }

 private:
  template <typename Change>
  void Update(Change change) {
    std::lock_guard<std::mutex> hold(run_.lock);
    change(run_.facts);
  }

  int FramesOut() {
    std::lock_guard<std::mutex> hold(run_.lock);
    return run_.facts.framesOut;
  }

  bool Fetch() {
    for (;;) {
      uint32_t length = static_cast<uint32_t>(buffer_.size());
      int32_t hasHeader = 0;
      run_.Enter("NORVGetEncodedFrame");
      int32_t result = ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &hasHeader);
      if (result == NORV_BUFFER_TOO_SMALL && length > buffer_.size()) {
        buffer_.resize(length);
        continue;
      }
      if (result != NORV_OK || length == 0) return false;
      // Unit by unit, to be judged against the stream's access units.
      FrameShape frame = ShapeOfFrame(buffer_.data(), length, hasHeader != 0);
      Update([&](LibraryFacts& f) {
        ++f.framesOut;
        f.frames.push_back(std::move(frame));
      });
      return true;
    }
  }

  void Stream() {
    const auto began = std::chrono::steady_clock::now();
    const LibraryRequest& r = run_.request;
    // One picture buffer for the whole stream: at 4096x2304 each is 14 MB.
    std::vector<uint8_t> picture(PatternPictureBytes(r.width, r.height));
    buffer_.resize(1 << 20);
    for (int i = 0; i < r.pictures; ++i) {
      DrawPatternPicture(r.width, r.height, i, picture.data());
      run_.Enter(kEncodeCall);
      int32_t result = ops_.encode(nullptr, nullptr, picture.data(), static_cast<uint32_t>(picture.size()));
      if (result != NORV_OK) {
        Update([&](LibraryFacts& f) { f.encodeResult = result; });
        break;
      }
      Update([](LibraryFacts& f) { ++f.framesIn; });
      while (Fetch()) {
      }
    }
    run_.Enter(kEncodeCall);
    ops_.encode(nullptr, nullptr, nullptr, 0);
    DrainAfterEnd();
    const auto took = std::chrono::steady_clock::now() - began;
    Update([&](LibraryFacts& f) {
      f.streamMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    });
  }

  void DrainAfterEnd() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastDelivery = Clock::now();
    int framesIn = 0;
    Update([&](LibraryFacts& f) { framesIn = f.framesIn; });
    for (int empty = 0;;) {
      if (Fetch()) {
        empty = 0;
        lastDelivery = Clock::now();
        continue;
      }
      ++empty;
      bool allOut = FramesOut() >= framesIn;
      if (empty >= kEmptyAnswersAfterEnd && (allOut || Clock::now() - lastDelivery > kLateFrameWait)) return;
      Sleep(kPollMs);
    }
  }

  HostRun& run_;
  const EncoderOps& ops_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

bool RunThroughLibrary(const LibraryRequest& request, LibraryFacts& facts, std::string& outOfMemory) {
  facts = LibraryFacts{};
  facts.ran = true;
  NorvaneLibrary library;
  EncoderOps ops = {};
  if (!library.Load(facts.loadError) || !library.CreateEncoder(ops, facts.loadError)) return true;
  // Loaded for the rest of the process: a host thread may still be inside it.
  library.KeepLoaded();
  facts.loaded = true;
  auto run = std::make_shared<HostRun>();
  run->request = request;
  run->facts = facts;
  std::thread host([run, ops] {
    const HRESULT joined = run->request.multithreadedHost ? CoInitializeEx(nullptr, COINIT_MULTITHREADED) : E_FAIL;
    Host(*run, ops).Run();
    if (SUCCEEDED(joined)) CoUninitialize();
    SetEvent(run->finished.get());
  });
  // Opening, the stream and the drain together; generous, since a real
  // encoder may take its time to start.
  const DWORD limit = static_cast<DWORD>(request.timeoutSeconds) * 3000 + kLibraryBoundsMs;
  const HANDLE finished = run->finished.get();
  bool returned = WaitPumpingMessages(1, &finished, limit) == WAIT_OBJECT_0;
  std::lock_guard<std::mutex> hold(run->lock);
  facts = run->facts;
  // An answer is known only of a call that returned.
  facts.initUnanswered = !returned && std::strcmp(run->inside, kInitCall) == 0;
  facts.encodeUnanswered = !returned && std::strcmp(run->inside, kEncodeCall) == 0;
  // Frames the host could not take are not the library's: its run is not judged.
  if (run->outOfMemory) {
    outOfMemory = "making the host's buffers for the run through Norvane.dll";
    facts.ran = false;
  }
  if (returned) {
    host.join();
    return true;
  }
  facts.stuck = true;
  facts.stuckIn = run->inside;
  host.detach();
  return false;
}

}  // namespace norvdiag
