// Fixed log texts of the stream splitter and of frame retrieval.
#pragma once

#include "stream/log_text.h"

namespace stream_text {
// Splitter.
constexpr FormatText<int> kBufferEntryFormat{"Entry of BufferCB. The length of buffer: %d"};
constexpr FixedText kNoStartCode = "Have not found 001";
constexpr FixedText kGotSps = "Got SPS";
constexpr FixedText kGotPps = "Got PPS";
constexpr FixedText kGotFrameData = "Got following data";
constexpr FixedText kSavingFrame = "Got a new frame, so save the previous one";
constexpr NulCountedText kFrameRecordNotAllocated = "can't allocate a new x264 data";
constexpr NulCountedText kFrameDataNotAllocated = "can't allocate a buff for the new x264 data";
static_assert(sizeof kFrameRecordNotAllocated == 31, "logged with the length 31");
static_assert(sizeof kFrameDataNotAllocated == 44, "logged with the length 44");

// Splitter, when a byte string cannot grow.
constexpr FixedText kHeaderNotCopied = "can't copy the SPS and PPS into the new x264 data";
constexpr FixedText kSpsNotKept = "Out of memory: the SPS was not kept";
constexpr FixedText kPpsNotKept = "Out of memory: the PPS was not kept";
constexpr FixedText kParameterSetsNotJoined = "Out of memory: SPS and PPS not joined, the frame is not saved";
constexpr FixedText kBufferNotAppended = "Out of memory: the buffer is dropped from the frame";

// Splitter, once per session: NORVGetSPSPPS hands out the first sets only.
constexpr FixedText kParameterSetsChanged =
    "The encoder changed its parameter sets during the stream: the out-of-band SPS and PPS no longer describe it";

// Frames lost, and the causes the lines name.
constexpr FormatText<int, const char*> kFramesLostFormat{"%d accepted frames were lost: %s"};
constexpr char kCauseFailedFormat[] = "the encoder stream has failed, the error: %d";
constexpr char kCauseStalledFormat[] = "the encoder stream has failed: it took no frame within %d ms";
constexpr char kCauseUnfinishedFormat[] = "the encoder did not finish the stream within %d ms";
constexpr char kCauseUnstored[] = "frames could not be stored for lack of memory";
constexpr char kCauseCallbackFault[] = "a sample was dropped by a fault in BufferCB";
// A failed stream that lost nothing yet: its cause alone.
constexpr FormatText<const char*> kCauseFormat{"%s"};

// The callback, on a fault nothing in it expected.
constexpr FormatText<int> kCallbackFaultFormat{
    "BufferCB met an unexpected fault: a sample of %d bytes is dropped and its picture counted as lost"};

// Retrieval.
constexpr FixedText kGetFrameEntry = "Entry of NORVGetEncodedFrame";
constexpr FixedText kGetFrameExit = "Exit of NORVGetEncodedFrame";
constexpr FixedText kNoEncodedData = "Have not got any encoded data, so return NULL";
constexpr FormatText<int, int> kBufferTooSmallFormat{"The encoded data length is: %d, while the buffer length is: %d"};
constexpr FormatText<int> kDeliveredFormat{"Got encoded data, the length is: %d"};
constexpr FixedText kGetSpsPpsEntry = "Entry of NORVGetSPSPPS";
constexpr FixedText kGetSpsPpsExit = "Exit of NORVGetSPSPPS";
constexpr FixedText kNoParameterSets = "Have not got PSP PPS";
constexpr FormatText<int> kParameterSetsSizeFormat{"Got SPS and PPS size: %d"};

// Retrieval, when a host passes null pointers.
constexpr FixedText kNullFrameLength = "NORVGetEncodedFrame refused: the length pointer is null";
constexpr FixedText kNullFrameBuffer = "NORVGetEncodedFrame: the buffer is null, its capacity is taken as 0";
constexpr FixedText kNullHeaderFlag = "NORVGetEncodedFrame: the header flag pointer is null, the flag is not stored";
constexpr FixedText kNullSpsPpsLength = "NORVGetSPSPPS refused: the length pointer is null";
constexpr FixedText kNullSpsPpsBuffer = "NORVGetSPSPPS: the buffer is null, its capacity is taken as 0";

// The second interface's receive, at the end of a stream that gave more
// pictures than the host handed over.
constexpr FormatText<int> kUnmatchedUnitsFormat{
    "%d access units match no picture the host handed over: they are dropped"};
}  // namespace stream_text
