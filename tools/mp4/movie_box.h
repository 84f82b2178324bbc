// The movie box of a file with one H.264 track: the movie and track
// headers, the edit list that starts the presentation at zero, the media
// description (avc1 with its avcC) and the sample tables.
#pragma once

#include "tools/mp4/box_buffer.h"
#include "tools/mp4/sample_tables.h"
#include "tools/mp4/video_track.h"

namespace mp4 {

void AppendMovie(BoxBuffer& out, const VideoTrack& track, const SampleTables& tables);

}  // namespace mp4
