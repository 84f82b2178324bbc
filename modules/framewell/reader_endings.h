// How a reading of the frame channel ends when a frame cannot go on: a stop
// of the graph (the frame stays for the next run), or a failure of the
// stream, which the graph is told of. Shared by the reader of the events and
// that of the words.
#pragma once

#include <windows.h>

#include "channel_reader.h"

// What ends a run whose frame was refused: a stop, or a failed stream.
ChannelReadEnd EndOnRefusal(HRESULT refusal, HANDLE stopEvent, ChannelFrameSink& sink);

// A failure of the reader itself (its view, its wait), with the thread's
// error: the stream fails, so that the writer hears of it at its next wait
// instead of at its bound.
ChannelReadEnd FailReading(ChannelFrameSink& sink);
