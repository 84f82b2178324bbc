// One completed access unit and the first-in first-out queue that holds them.
#pragma once

#include <atomic>
#include <cstdint>

#include "stream/byte_string.h"

struct EncodedFrame {
  uint8_t* data = nullptr;    // the frame's own bytes with header inserted at headerOffset; owned
  uint32_t length = 0;        // bytes in data
  int32_t hasHeader = 0;      // 1: data holds header
  ByteString header;          // the parameter sets when hasHeader is 1
  uint32_t headerOffset = 0;  // own bytes before the header: a leading delimiter's
  int64_t sampleLength = 0;   // length of the buffer that began the frame
  size_t capacity = 0;        // bytes allocated at data, at least length
  EncodedFrame* next = nullptr;

  EncodedFrame() = default;
  ~EncodedFrame();
  EncodedFrame(const EncodedFrame&) = delete;
  EncodedFrame& operator=(const EncodedFrame&) = delete;

  // Null when memory runs out; never throws.
  static EncodedFrame* Create();
  // Releases data, header and the record together.
  static void Release(EncodedFrame* frame);
};

// Intrusive queue: appending allocates nothing beyond the record itself. It
// keeps the data block of the last frame handed out, for the next frame to
// reuse: a fresh block of a large frame costs a page fault per page when it
// is filled.
class FrameQueue {
 public:
  FrameQueue() = default;
  ~FrameQueue() { ReleaseAll(); }
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // The counts change under the queue's lock and may be read without it, as
  // the encode operation does on every frame: a glance that takes no lock the
  // streaming thread holds.
  uint32_t size() const { return count_.load(std::memory_order_relaxed); }
  bool empty() const { return size() == 0; }
  // Bytes of the queued frames' data.
  uint64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
  // Frames ever appended, and frames the splitter could not store for lack of
  // memory: counts that only grow, so that a reader can tell what came out
  // of the stream since any moment it noted them.
  uint32_t pushedTotal() const { return pushedTotal_.load(std::memory_order_relaxed); }
  uint32_t unstoredTotal() const { return unstoredTotal_.load(std::memory_order_relaxed); }
  void CountUnstored() { unstoredTotal_.fetch_add(1, std::memory_order_relaxed); }
  EncodedFrame* front() const { return head_; }

  void PushBack(EncodedFrame* frame);
  // Removes the head and hands it to the caller, who releases it.
  EncodedFrame* PopFront();
  // Releases every queued frame, from the head onwards, and the kept block.
  void ReleaseAll();

  // Releases a frame taken out, keeping its data block if it is the larger.
  void Retire(EncodedFrame* frame);
  // The kept block when it holds at least wanted bytes (its size through
  // capacity), handed to the caller; otherwise null.
  uint8_t* TakeSpare(size_t wanted, size_t* capacity);

 private:
  EncodedFrame* head_ = nullptr;
  EncodedFrame* tail_ = nullptr;
  std::atomic<uint32_t> count_{0};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<uint32_t> pushedTotal_{0};
  std::atomic<uint32_t> unstoredTotal_{0};
  uint8_t* spare_ = nullptr;
  size_t spareCapacity_ = 0;
};
