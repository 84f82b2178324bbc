// COM on the host's thread, in whichever apartment the host put it.
#pragma once

// Makes COM usable on the calling thread. A thread without COM, or one the
// host put in a single-threaded apartment, gets the library's CoInitialize
// (recorded in comInitialized, undone by closing); a thread already in the
// multithreaded apartment is used as it is, with nothing to undo. False when
// COM cannot be had.
bool JoinComApartment();
