// Fixed log texts of the stream splitter and of frame retrieval.
#pragma once

namespace stream_text {
// Splitter.
constexpr char kBufferEntryFormat[] = "Entry of BufferCB. The length of buffer: %d";
constexpr char kNoStartCode[] = "Have not found 001";
constexpr char kGotSps[] = "Got SPS";
constexpr char kGotPps[] = "Got PPS";
constexpr char kGotFrameData[] = "Got following data";
constexpr char kSavingFrame[] = "Got a new frame, so save the previous one";
// These two go out with their terminating NUL counted in the length.
constexpr char kFrameRecordNotAllocated[] = "can't allocate a new x264 data";
constexpr char kFrameDataNotAllocated[] = "can't allocate a buff for the new x264 data";
static_assert(sizeof kFrameRecordNotAllocated == 31, "logged with the length 31");
static_assert(sizeof kFrameDataNotAllocated == 44, "logged with the length 44");

// Splitter, when a byte string cannot grow.
constexpr char kHeaderNotCopied[] = "can't copy the SPS and PPS into the new x264 data";
constexpr char kSpsNotKept[] = "Out of memory: the SPS was not kept";
constexpr char kPpsNotKept[] = "Out of memory: the PPS was not kept";
constexpr char kParameterSetsNotJoined[] = "Out of memory: SPS and PPS not joined, the frame is not saved";
constexpr char kBufferNotAppended[] = "Out of memory: the buffer is dropped from the frame";

// Splitter, once per session: NORVGetSPSPPS hands out the first sets only.
constexpr char kParameterSetsChanged[] =
    "The encoder changed its parameter sets during the stream: the out-of-band SPS and PPS no longer describe it";

// Frames lost, and the causes the lines name.
constexpr char kFramesLostFormat[] = "%d accepted frames were lost: %s";
constexpr char kCauseFailedFormat[] = "the encoder stream has failed, the error: %d";
constexpr char kCauseStalledFormat[] = "the encoder stream has failed: it took no frame within %d ms";
constexpr char kCauseUnfinishedFormat[] = "the encoder did not finish the stream within %d ms";
constexpr char kCauseUnstored[] = "frames could not be stored for lack of memory";
constexpr char kCauseCallbackFault[] = "a sample was dropped by a fault in BufferCB";

// The callback, on a fault nothing in it expected.
constexpr char kCallbackFaultFormat[] =
    "BufferCB met an unexpected fault: a sample of %d bytes is dropped and its picture counted as lost";

// Retrieval.
constexpr char kGetFrameEntry[] = "Entry of NORVGetEncodedFrame";
constexpr char kGetFrameExit[] = "Exit of NORVGetEncodedFrame";
constexpr char kNoEncodedData[] = "Have not got any encoded data, so return NULL";
constexpr char kBufferTooSmallFormat[] = "The encoded data length is: %d, while the buffer length is: %d";
constexpr char kDeliveredFormat[] = "Got encoded data, the length is: %d";
constexpr char kGetSpsPpsEntry[] = "Entry of NORVGetSPSPPS";
constexpr char kGetSpsPpsExit[] = "Exit of NORVGetSPSPPS";
constexpr char kNoParameterSets[] = "Have not got PSP PPS";
constexpr char kParameterSetsSizeFormat[] = "Got SPS and PPS size: %d";

// Retrieval, when a host passes null pointers.
constexpr char kNullFrameLength[] = "NORVGetEncodedFrame refused: the length pointer is null";
constexpr char kNullFrameBuffer[] = "NORVGetEncodedFrame: the buffer is null, its capacity is taken as 0";
constexpr char kNullHeaderFlag[] = "NORVGetEncodedFrame: the header flag pointer is null, the flag is not stored";
constexpr char kNullSpsPpsLength[] = "NORVGetSPSPPS refused: the length pointer is null";
constexpr char kNullSpsPpsBuffer[] = "NORVGetSPSPPS: the buffer is null, its capacity is taken as 0";

// The second interface's receive, at the end of a stream that gave more
// pictures than the host handed over.
constexpr char kUnmatchedUnitsFormat[] = "%d access units match no picture the host handed over: they are dropped";
}  // namespace stream_text
