/*
 * Turns a track description and its finished sample tables into the nested boxes that tell a
 * player what the samples are, where they lie and when to show them. One call to Timing supplies
 * the durations for all the headers, so they agree with each other and with the tables. The
 * helpers append to one shared buffer in file order, and an inner box is closed before the one
 * around it. Picture sizes are cast and shifted unchecked here: the caller must already have
 * limited them to 65535.
 */
#include "tools/mp4/movie_box.h"

#include <cstddef>
#include <cstdint>

namespace mp4 {

namespace {

constexpr uint32_t kTrackId = 1;
// The code "und" as three five-bit letters, each less 0x60: 21, 14 and 4 give 0x55C4.
constexpr uint16_t kUndeterminedLanguage = (('u' - 0x60) << 10) | (('n' - 0x60) << 5) | ('d' - 0x60);

bool Wide(uint64_t value) { return value > UINT32_MAX; }

// Version 1 of a header carries 64-bit times; version 0 32-bit ones.
void PutTime(BoxBuffer& out, bool wide, uint64_t value) {
  if (wide) {
    out.U64(value);
  } else {
    out.U32(static_cast<uint32_t>(value));
  }
}

void PutUnityMatrix(BoxBuffer& out) {
  // Row by row; the first two ones of the diagonal are 16.16 numbers, but the last is 2.30, hence
  // 0x40000000 for 1.0.
  const uint32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
  for (uint32_t value : matrix) out.U32(value);
}

void AppendMovieHeader(BoxBuffer& out, uint32_t timescale, uint64_t duration) {
  // The version sets the width of every time in the box at once, so the two zero times grow to 64
  // bits along with a long duration.
  const bool wide = Wide(duration);
  const size_t mvhd = out.OpenFull("mvhd", wide ? 1 : 0, 0);
  PutTime(out, wide, 0);  // creation time: unknown
  PutTime(out, wide, 0);  // modification time
  out.U32(timescale);
  PutTime(out, wide, duration);
  out.U32(0x00010000);  // rate 1.0
  out.U16(0x0100);      // volume 1.0
  out.Zeros(10);
  PutUnityMatrix(out);
  out.Zeros(24);
  out.U32(kTrackId + 1);  // next track id
  out.Close(mvhd);
}

// The width a player shows: stretched by the pixel aspect, as 16.16.
uint32_t DisplayWidth(const VideoTrack& track) {
  // The product cannot overflow: a width up to 65535 shifted by 16 stays below 2^32, and so does
  // aspectNum. Multiplying before dividing keeps the fraction: 720 at 16:15 gives 768.0, or
  // 0x03000000. A result too wide for the field becomes its largest value.
  uint64_t width = uint64_t{track.width} << 16;
  if (track.aspectNum != 0 && track.aspectDen != 0) width = width * track.aspectNum / track.aspectDen;
  return Wide(width) ? UINT32_MAX : static_cast<uint32_t>(width);
}

void AppendTrackHeader(BoxBuffer& out, const VideoTrack& track, uint64_t duration) {
  const bool wide = Wide(duration);
  const size_t tkhd = out.OpenFull("tkhd", wide ? 1 : 0, 0x3);  // enabled, in the movie
  PutTime(out, wide, 0);
  PutTime(out, wide, 0);
  out.U32(kTrackId);
  out.U32(0);
  PutTime(out, wide, duration);
  out.Zeros(8);
  out.U16(0);  // layer
  out.U16(0);  // alternate group
  out.U16(0);  // volume: none for video
  out.U16(0);
  PutUnityMatrix(out);
  out.U32(DisplayWidth(track));
  // The height stays as coded, in 16.16; the pixel aspect is applied to the width alone.
  out.U32(track.height << 16);
  out.Close(tkhd);
}

// One edit: the whole presentation, from its earliest sample on, at time 0.
void AppendEdits(BoxBuffer& out, const TrackTiming& timing) {
  const size_t edts = out.Open("edts");
  // The start is a signed field in version 0, so it needs 64 bits from 2^31 on, while the unsigned
  // duration needs them from 2^32 on. Either one widens both. The cast below loses nothing, as
  // Timing gives no start below zero.
  const bool wide = Wide(timing.presentationDuration) || timing.presentationStart > INT32_MAX;
  const size_t elst = out.OpenFull("elst", wide ? 1 : 0, 0);
  out.U32(1);
  PutTime(out, wide, timing.presentationDuration);
  PutTime(out, wide, static_cast<uint64_t>(timing.presentationStart));
  out.U16(1);  // rate 1.0
  out.U16(0);
  out.Close(elst);
  out.Close(edts);
}

// Takes the duration in decoding order, unlike the movie and track headers, which state what the
// edit list shows. The two can differ, so this box picks its version by itself.
void AppendMediaHeader(BoxBuffer& out, uint32_t timescale, uint64_t duration) {
  const bool wide = Wide(duration);
  const size_t mdhd = out.OpenFull("mdhd", wide ? 1 : 0, 0);
  PutTime(out, wide, 0);
  PutTime(out, wide, 0);
  out.U32(timescale);
  PutTime(out, wide, duration);
  out.U16(kUndeterminedLanguage);
  out.U16(0);
  out.Close(mdhd);
}

void AppendHandler(BoxBuffer& out) {
  const size_t hdlr = out.OpenFull("hdlr", 0, 0);
  out.U32(0);
  out.FourCc("vide");
  out.Zeros(12);
  const char name[] = "VideoHandler";
  out.Bytes(reinterpret_cast<const uint8_t*>(name), sizeof name);  // with its terminating zero
  out.Close(hdlr);
}

void AppendDataInformation(BoxBuffer& out) {
  const size_t dinf = out.Open("dinf");
  const size_t dref = out.OpenFull("dref", 0, 0);
  out.U32(1);
  // With this flag set the entry needs no location, so the box is closed as soon as it is opened.
  out.Close(out.OpenFull("url ", 0, 0x1));  // the media data is in this file
  out.Close(dref);
  out.Close(dinf);
}

void AppendSampleDescription(BoxBuffer& out, const VideoTrack& track) {
  const size_t stsd = out.OpenFull("stsd", 0, 0);
  out.U32(1);
  const size_t avc1 = out.Open("avc1");
  out.Zeros(6);
  out.U16(1);  // data reference index
  out.Zeros(16);
  // The fields have 16 bits: a larger size would be cut here without notice.
  out.U16(static_cast<uint16_t>(track.width));
  out.U16(static_cast<uint16_t>(track.height));
  out.U32(0x00480000);  // 72 dpi across
  out.U32(0x00480000);  // and down
  out.U32(0);
  out.U16(1);       // one picture per sample
  out.Zeros(32);    // no compressor name
  out.U16(0x0018);  // colour, no alpha
  out.U16(0xFFFF);
  // The decoder configuration and the pixel aspect are children of the sample entry, so both must
  // be written before avc1 is closed.
  const size_t avcC = out.Open("avcC");
  out.Bytes(track.decoderConfiguration.data(), track.decoderConfiguration.size());
  out.Close(avcC);
  // The same test as in DisplayWidth, so the stated aspect and the stretched width appear together
  // or not at all.
  if (track.aspectNum != 0 && track.aspectDen != 0) {
    const size_t pasp = out.Open("pasp");
    out.U32(track.aspectNum);
    out.U32(track.aspectDen);
    out.Close(pasp);
  }
  out.Close(avc1);
  out.Close(stsd);
}

}  // namespace

void AppendMovie(BoxBuffer& out, const VideoTrack& track, const SampleTables& tables) {
  // Taken once the last sample is in: a later Add would change the durations.
  const TrackTiming timing = tables.Timing();
  const size_t moov = out.Open("moov");
  // The movie runs on the track's own timescale. The edit list depends on this: its duration
  // counts movie ticks and its start media ticks, and here they are the same.
  AppendMovieHeader(out, track.timescale, timing.presentationDuration);
  const size_t trak = out.Open("trak");
  AppendTrackHeader(out, track, timing.presentationDuration);
  // Without samples every time is zero and there is no presentation to map, so the edit list is
  // left out.
  if (tables.count() != 0) AppendEdits(out, timing);
  const size_t mdia = out.Open("mdia");
  AppendMediaHeader(out, track.timescale, timing.mediaDuration);
  AppendHandler(out);
  const size_t minf = out.Open("minf");
  const size_t vmhd = out.OpenFull("vmhd", 0, 0x1);
  out.Zeros(8);  // graphics mode copy, no colour
  out.Close(vmhd);
  AppendDataInformation(out);
  const size_t stbl = out.Open("stbl");
  AppendSampleDescription(out, track);
  tables.AppendTo(out);
  out.Close(stbl);
  out.Close(minf);
  out.Close(mdia);
  out.Close(trak);
  out.Close(moov);
}

}  // namespace mp4
