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

// A session's hold on the library's COM: its release undoes the library's
// own CoInitialize, after the graph that needed it is gone.
struct ComApartmentRelease {
  ComApartmentRelease() = default;
  ComApartmentRelease(const ComApartmentRelease&) = delete;
  ComApartmentRelease& operator=(const ComApartmentRelease&) = delete;
  ~ComApartmentRelease() { LeaveComApartment(); }
};
