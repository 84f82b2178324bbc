// Fixed log texts of the graph assembly and its events. The assembly: one level-2 line for each way the
// assembly can fail, naming what failed and the error it answered. The lines
// that end in the error are formatted into 200-byte buffers and passed with
// that length.
#pragma once

namespace graph_text {
// What the assembly makes, as the lines name it.
constexpr char kFilterGraph[] = "filter graph";
constexpr char kSourceFilter[] = "push-source filter";
constexpr char kSampleGrabber[] = "Sample Grabber";
constexpr char kEncoderFilter[] = "ATI Video Encoder filter";
constexpr char kNullRenderer[] = "Null Renderer";

constexpr char kClassNotRegisteredFormat[] = "NORVInit failed: the %s class %s is not registered, the error: 0x%08lX";
constexpr char kNotCreatedFormat[] = "NORVInit failed: the %s cannot be created, the error: 0x%08lX";
constexpr char kNoInterfaceFormat[] = "NORVInit failed: the %s gives no %s, the error: 0x%08lX";
constexpr char kNotAddedFormat[] = "NORVInit failed: the %s cannot be added to the graph, the error: 0x%08lX";
constexpr char kNotConnectedFormat[] =
    "NORVInit failed: the %s does not connect to the %s at %d x %d, the error: 0x%08lX";
constexpr char kCallbackNotAllocated[] = "NORVInit failed: the sample grabber callback cannot be allocated";

// Framewell.dll.
constexpr char kSourceModuleAbsentFormat[] =
    "NORVInit failed: Framewell.dll is neither beside Norvane.dll nor in the application's or the system folder, "
    "the system error: %lu";
constexpr char kSourceModuleNotLoadedFormat[] =
    "NORVInit failed: Framewell.dll %s cannot be loaded, the system error: %lu";
constexpr char kBesideLibrary[] = "beside Norvane.dll";
constexpr char kInApplicationFolder[] = "in the application's folder";
constexpr char kInSystemFolder[] = "in the system folder";
constexpr char kFactoryMissingFormat[] =
    "NORVInit failed: Framewell.dll has no export DllGetClassObject_1, the system error: %lu";
constexpr char kNoSourceFilterFormat[] =
    "NORVInit failed: Framewell.dll made no push-source filter, the error: 0x%08lX";

// The graph then runs on its default clock, which paces stamped samples.
constexpr char kClockNotRemovedFormat[] = "SetSyncSource(NULL) failed (0x%08lX): the graph keeps its reference clock";

// The graph's events.
constexpr char kEarlyCompletion[] = "EC_COMPLETE came before the end of the stream was asked for: ignored";
}  // namespace graph_text
