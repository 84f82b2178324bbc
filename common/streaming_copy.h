// A copy into memory that another core reads next, such as a frame slot of a
// shared section: large copies go with SSE2 streaming stores, which write
// whole cache lines without first reading them into this core's cache, so the
// writer never waits for the lines the reader's core touched last (under a VM
// whose scheduler moves threads between cores at every wake-up, that wait
// doubled the copy in about half the sessions). Small copies, whose lines the
// reader may find in a shared cache, stay a plain memcpy.
#pragma once

#include <cstddef>

// The smallest copy that goes with streaming stores.
constexpr size_t kStreamingCopyLeast = 256 * 1024;

// Copies bytes from source to destination; the two must not overlap. Every
// byte is written when it returns, ordered before any later store of the
// calling thread (a flag that hands the memory over may follow at once).
void CopyToShared(void* destination, const void* source, size_t bytes);

// As CopyToShared, with streaming stores whatever the size: for a piece of a
// larger copy that the caller has decided goes with them.
void StreamToShared(void* destination, const void* source, size_t bytes);
