// Fixed log texts of the graph assembly and its events. The assembly: one level-2 line for each way the
// assembly can fail, naming what failed and the error it answered. The lines
// that end in the error are formatted into 200-byte buffers and passed with
// that length.
#pragma once

#include "stream/log_text.h"

namespace graph_text {
// What the assembly makes, as the lines name it.
constexpr char kFilterGraph[] = "filter graph";
constexpr char kSourceFilter[] = "push-source filter";
constexpr char kSampleGrabber[] = "Sample Grabber";
constexpr char kEncoderFilter[] = "ATI Video Encoder filter";
constexpr char kNullRenderer[] = "Null Renderer";

constexpr Format200Text<const char*, const char*, unsigned long> kClassNotRegisteredFormat{
    "NORVInit failed: the %s class %s is not registered, the error: 0x%08lX"};
constexpr Format200Text<const char*, unsigned long> kNotCreatedFormat{
    "NORVInit failed: the %s cannot be created, the error: 0x%08lX"};
constexpr Format200Text<const char*, const char*, unsigned long> kNoInterfaceFormat{
    "NORVInit failed: the %s gives no %s, the error: 0x%08lX"};
constexpr Format200Text<const char*, unsigned long> kNotAddedFormat{
    "NORVInit failed: the %s cannot be added to the graph, the error: 0x%08lX"};
constexpr Format200Text<const char*, const char*, int, int, unsigned long> kNotConnectedFormat{
    "NORVInit failed: the %s does not connect to the %s at %d x %d, the error: 0x%08lX"};
constexpr FixedText kCallbackNotAllocated = "NORVInit failed: the sample grabber callback cannot be allocated";

// The encoder's class asks for another apartment than the host's thread is
// in: the graph is made on a thread of the library's own in that one.
constexpr Format200Text<const char*, unsigned long> kGraphThreadNotStartedFormat{
    "NORVInit failed: the graph's thread cannot be started in a %s apartment, the error: 0x%08lX"};
constexpr char kSingleThreaded[] = "single-threaded";
constexpr char kMultithreaded[] = "multithreaded";
// A main-threaded class is made in place only in the process's main
// single-threaded apartment, and elsewhere behind a proxy whose pins no
// graph of this thread can connect. The probe logs it as it is; the
// opening's line is longer than 200 bytes and goes out with its length.
constexpr FixedText kEncoderOnlyInMainApartment =
    "the ATI Video Encoder filter class has no ThreadingModel of Both, Apartment or Free, so COM makes it only in "
    "the process's main single-threaded apartment, which is another thread's: its pins cannot be connected from here";
constexpr FormatText<const char*> kEncoderNotInPlaceFormat{"NORVInit failed: %s"};

// Framewell.dll.
constexpr Format200Text<unsigned long> kSourceModuleAbsentFormat{
    "NORVInit failed: Framewell.dll is neither beside Norvane.dll nor in the application's or the system folder, "
    "the system error: %lu"};
constexpr Format200Text<const char*, unsigned long> kSourceModuleNotLoadedFormat{
    "NORVInit failed: Framewell.dll %s cannot be loaded, the system error: %lu"};
constexpr char kBesideLibrary[] = "beside Norvane.dll";
constexpr char kInApplicationFolder[] = "in the application's folder";
constexpr char kInSystemFolder[] = "in the system folder";
constexpr Format200Text<unsigned long> kFactoryMissingFormat{
    "NORVInit failed: Framewell.dll has no export DllGetClassObject_1, the system error: %lu"};
constexpr Format200Text<unsigned long> kNoSourceFilterFormat{
    "NORVInit failed: Framewell.dll made no push-source filter, the error: 0x%08lX"};

// The graph then runs on its default clock, which paces stamped samples.
constexpr Format200Text<unsigned long> kClockNotRemovedFormat{
    "SetSyncSource(NULL) failed (0x%08lX): the graph keeps its reference clock"};

// The graph's events.
constexpr FixedText kEarlyCompletion = "EC_COMPLETE came before the end of the stream was asked for: ignored";
}  // namespace graph_text
