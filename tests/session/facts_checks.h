// The second interface's frame facts judged against what ffprobe shows of
// the stream the host wrote.
#pragma once

#include <cstddef>
#include <string>

#include "tests/session/second_host.h"

// Every promise of the facts, for a host that handed over `pictures` frames
// at the times it recorded: each unit once, in decoding order, coding the
// input picture ffmpeg shows it as, its time echoed, decode times
// increasing and never late, the flags and picture types as the units'
// headers and ffprobe say. The pictures themselves are the caller's to
// compare.
void ExpectFactsMatchTheStream(const SecondHost& host, size_t pictures, const std::string& name);
