// COM on the host's thread, in whichever apartment the host put it.
#pragma once

// Makes COM usable on the calling thread. A thread without COM, or one the
// host put in a single-threaded apartment, gets the library's CoInitialize
// (process-wide: remembered until a close undoes it); a thread already in
// the multithreaded apartment is used as it is, with nothing to undo. False
// when COM cannot be had.
bool JoinComApartment();

// Undoes the library's own CoInitialize, if it made one; nothing otherwise.
void LeaveComApartment();

// The library has a CoInitialize of its own to undo.
bool JoinedComApartment();

// A session's hold on COM: its release undoes the CoInitialize made for it,
// after the graph that needed it is gone. The default session shares the
// library's one record of it (JoinComApartment); a session of the second
// interface holds its own, undone on the thread that made it, so that one
// session's close leaves the others' COM alone.
struct ComApartmentRelease {
  ComApartmentRelease() = default;
  ComApartmentRelease(const ComApartmentRelease&) = delete;
  ComApartmentRelease& operator=(const ComApartmentRelease&) = delete;
  ~ComApartmentRelease();

  // COM usable on the calling thread; false when it cannot be had.
  bool Join();

  bool own = false;
  unsigned long ownThread = 0;  // the thread whose CoInitialize it holds; 0: none
};
