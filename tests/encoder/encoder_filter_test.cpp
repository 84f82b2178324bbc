/*
 * Drives a software H.264 encoder through its COM interfaces, first on the bare filter and its
 * pins and then inside a running DirectShow graph. The streaming tests build a graph, run it, push
 * frames and take the recorded samples. Most of these save the raw frames beside the coded stream,
 * so that the decoded output can be compared with what went in. Settings are written before the
 * stream they should affect starts. Tests that end the stream wait for its completion before
 * taking samples; the others take them straight after the last push and so rely on a picture being
 * delivered by the time the push returns.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/com_ptr.h"
#include "encoder/soft_encoder_settings.h"
#include "modules/dshow/media_type.h"
#include "modules/dshow/video_types.h"
#include "tests/dshow/com_checks.h"
#include "tests/encoder/encoder_test_support.h"
#include "tests/support/host_command.h"
#include "tests/h264/test_pattern.h"

namespace {

// {32315659-0000-0010-8000-00AA00389B71}
constexpr GUID kYv12 = {0x32315659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Gives each test a new filter from the encoder DLL. Test bodies keep their graphs in local
// variables, so a graph is stopped and gone before TearDown releases the filter.
class SoftEncoder : public testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also lets S_FALSE through, which CoInitialize returns when COM is already set up
    // on this thread.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(module_.loaded());
    ASSERT_EQ(module_.CreateFilter(&encoder_), S_OK);
  }
  void TearDown() override {
    // The filter has to go while COM is still initialised; left to the member destructor, its
    // release would come after CoUninitialize.
    encoder_.Reset();
    CoUninitialize();
    // The raw pictures are large; a failing test keeps them for a look.
    if (!HasFailure()) RemoveTestFolder();
  }

  // The result of FindPin is dropped here, so a test that depends on the pin has to check the
  // returned pointer.
  ComPtr<IPin> Pin(const wchar_t* id) {
    ComPtr<IPin> pin;
    encoder_->FindPin(id, pin.ReleaseAndGetAddressOf());
    return pin;
  }

  // Declared before encoder_ because members are destroyed in reverse order: the DLL must stay
  // loaded for as long as a filter made from it exists.
  SoftEncoderModule module_;
  ComPtr<IBaseFilter> encoder_;
};

std::vector<uint8_t> Frame(dshow::VideoSize size, int index) {
  return MovingPatternFrame(size.width, size.height, index);
}

// Pushes frames [first, first + count) of the moving pattern and appends them to the input file.
void PushPattern(EncoderGraph& graph, dshow::VideoSize size, int first, int count, const std::string& input) {
  // The index is the frame's place in the whole pattern, not in this call. Calls with (0, 7) and
  // (7, 5) therefore push frames 0 to 6 and then 7 to 11 without repeating a picture.
  for (int i = first; i < first + count; ++i) {
    std::vector<uint8_t> frame = Frame(size, i);
    // Appends, so a test has to remove an old input file before its first call, or the comparison
    // would start with frames of an earlier run.
    WriteBytes(input, frame, true);
    ASSERT_EQ(graph.Push(frame), S_OK) << "frame " << i;
  }
}

}  // namespace

TEST_F(SoftEncoder, FilterAndPinsAnswerTheirInterfacesOnly) {
  // One interface with the answer expected from each of the three objects. The refusals matter as
  // much as the rest: a filter that answered for a pin's interface would break COM identity.
  struct Row {
    const IID* iid;
    bool filter, input, output;
  };
  const Row rows[] = {
      {&IID_IUnknown, true, true, true},
      {&IID_IBaseFilter, true, false, false},
      {&IID_IMediaFilter, true, false, false},
      {&IID_IPersist, true, false, false},
      {&IID_ISpecifyPropertyPages, true, false, false},
      {&IID_ISoftEncoderSettings, true, false, false},
      {&IID_IPin, false, true, true},
      {&IID_IMemInputPin, false, true, false},
      {&IID_IPropertyPage, false, false, false},
      {&IID_IMediaSeeking, false, false, false},
      {&IID_IAMFilterMiscFlags, false, false, false},
  };
  ComPtr<IPin> in = Pin(L"In");
  ComPtr<IPin> out = Pin(L"Out");
  ASSERT_TRUE(in && out);
  for (const Row& row : rows) {
    EXPECT_TRUE(AnswersInterface(encoder_.get(), *row.iid, row.filter));
    EXPECT_TRUE(AnswersInterface(in.get(), *row.iid, row.input));
    EXPECT_TRUE(AnswersInterface(out.get(), *row.iid, row.output));
  }
  // The settings must be an interface of the filter object itself. COM compares objects by their
  // IUnknown, so a separate helper object would show up here as a different identity.
  EXPECT_EQ(Identity(SettingsOf(encoder_.get()).get()), Identity(encoder_.get()));

  CLSID clsid{};
  ComPtr<IPersist> persist;
  ASSERT_EQ(encoder_.As(IID_IPersist, &persist), S_OK);
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_AtiVideoEncoder);

  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(encoder_.As(IID_ISpecifyPropertyPages, &pages), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  // Asserted rather than expected, because the next line reads the first element.
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_SoftEncoderPage);
  // GetPages allocates the array with the COM task allocator and leaves it to the caller to free.
  CoTaskMemFree(ids.pElems);
}

TEST_F(SoftEncoder, PinsCountOnTheFilterAndObjectsKeepTheModuleLoaded) {
  // Detach moves the only reference into a raw pointer, so the test can make the last Release
  // itself and look at its result. encoder_ is empty afterwards and TearDown has nothing left to
  // release.
  IBaseFilter* filter = encoder_.Detach();
  EXPECT_EQ(RefCount(filter), 1u);
  ComPtr<IPin> in;
  ASSERT_EQ(filter->FindPin(L"In", in.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(RefCount(filter), 2u);
  // The pin reports the filter's number: pins have no count of their own, and a reference to one
  // keeps the whole filter alive. The count goes from 1 for the filter to 2 with the pin, 3 with
  // its transport interface and 4 with the settings.
  EXPECT_EQ(RefCount(in.get()), 2u);
  ComPtr<IMemInputPin> transport;
  ASSERT_EQ(in.As(IID_IMemInputPin, &transport), S_OK);
  EXPECT_EQ(RefCount(filter), 3u);
  ComPtr<ISoftEncoderSettings> settings = SettingsOf(filter);
  EXPECT_EQ(RefCount(filter), 4u);
  transport.Reset();
  in.Reset();
  settings.Reset();
  // The three resets bring the count back to 1, and that one filter must still hold the DLL. Only
  // after the final Release may the module report that it can be unloaded.
  EXPECT_EQ(module_.CanUnloadNow(), S_FALSE);
  EXPECT_EQ(filter->Release(), 0u);
  EXPECT_EQ(module_.CanUnloadNow(), S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(module_.Factory(CLSID_SoftEncoderPage, &factory), S_OK);
  ComPtr<IUnknown> page;
  // The outer object only has to be non-null. The factory must refuse aggregation before it
  // touches the pointer, since using address 1 would crash.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(0x1), IID_IUnknown, page.ReleaseAndGetVoidAddress()),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, page.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(RefCount(page.get()), 1u);
  // With the factory gone, the page is the only object left, so the next check shows that a page
  // alone keeps the module loaded.
  factory.Reset();
  EXPECT_EQ(module_.CanUnloadNow(), S_FALSE);
  page.Reset();
  EXPECT_EQ(module_.CanUnloadNow(), S_OK);
  // The filter graph is a class of DirectShow itself, which makes it a valid CLSID that this
  // module must not claim to serve.
  EXPECT_EQ(module_.Factory(CLSID_FilterGraph, &factory), CLASS_E_CLASSNOTAVAILABLE);
}

// The size limits come in pairs on either side of the edge, counted in 16x16 macroblocks.
// 4096x2304 is 256 * 144 = 36864 and passes, while 4096x2320 is 256 * 145 = 37120 and fails. A
// side may be at most the square root of 8 * 36864, about 543.06, so 8688 / 16 = 543 passes and
// 8704 / 16 = 544 fails.
TEST_F(SoftEncoder, InputTakesI420AtSizesTheCoderCanCode) {
  struct Case {
    const char* what;
    int width, height;
    // Alters one field of a type that is otherwise valid, so a refusal can have only that cause.
    void (*change)(AM_MEDIA_TYPE&);
    bool accepted;
  };
  const auto keep = [](AM_MEDIA_TYPE&) {};
  const Case cases[] = {
      {"I420 642x362", 642, 362, keep, true},
      {"I420 1920x1080", 1920, 1080, keep, true},
      {"the smallest picture", 2, 2, keep, true},
      {"36864 macroblocks, level 5.1's most", 4096, 2304, keep, true},
      {"a side of 543 macroblocks", 8688, 16, keep, true},
      {"odd width", 641, 362, keep, false},
      {"odd height", 642, 361, keep, false},
      {"zero width", 0, 362, keep, false},
      {"negative height", 642, -362, keep, false},
      {"more macroblocks than level 5.1 holds", 4096, 2320, keep, false},
      {"a side of 544 macroblocks", 8704, 16, keep, false},
      {"YV12", 642, 362, [](AM_MEDIA_TYPE& mt) { mt.subtype = kYv12; }, false},
      {"audio", 642, 362, [](AM_MEDIA_TYPE& mt) { mt.majortype = MEDIATYPE_Audio; }, false},
      {"VIDEOINFOHEADER2", 642, 362, [](AM_MEDIA_TYPE& mt) { mt.formattype = FORMAT_VideoInfo2; }, false},
      {"format block too short", 642, 362, [](AM_MEDIA_TYPE& mt) { mt.cbFormat = sizeof(VIDEOINFOHEADER) - 1; }, false},
      {"image smaller than a frame", 642, 362,
       [](AM_MEDIA_TYPE& mt) { reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biSizeImage -= 1; }, false},
      {"another compression", 642, 362,
       [](AM_MEDIA_TYPE& mt) { reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biCompression = BI_RGB; },
       false},
  };
  ComPtr<IPin> in = Pin(L"In");
  // The raw pointer is kept to reach output(), which IBaseFilter does not have; the ComPtr on the
  // next line owns the object.
  FrameFeeder* feeder = new FrameFeeder({642, 362}, 400000);
  auto feederFilter = ComPtr<IBaseFilter>::Adopt(feeder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // I420 takes one and a half bytes per pixel, so 642x362 gives 348606. A zero or negative side
    // gets size 0, because a negative product would turn into a huge unsigned number.
    const uint32_t size = c.width > 0 && c.height > 0 ? static_cast<uint32_t>(c.width * c.height * 3 / 2) : 0;
    dshow::MediaType mt;
    ASSERT_EQ(dshow::MakeI420VideoType(c.width, c.height, size, 400000, &mt), S_OK);
    c.change(mt.get());
    // The two calls refuse in different ways: QueryAccept answers S_FALSE, which is a success
    // code, while ReceiveConnection has to return an error.
    EXPECT_EQ(in->QueryAccept(&mt.get()), c.accepted ? S_OK : S_FALSE);
    HRESULT hr = in->ReceiveConnection(&feeder->output(), &mt.get());
    EXPECT_EQ(hr, c.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
    // The pin must be free for the next case, because a connected pin turns down a further
    // connection whatever its type.
    if (hr == S_OK) {
      EXPECT_EQ(in->Disconnect(), S_OK);
    }
  }
}

TEST_F(SoftEncoder, OutputOffersH264AtTheInputSizeOnceTheInputIsConnected) {
  ComPtr<IPin> out = Pin(L"Out");
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(out->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
  AM_MEDIA_TYPE* first = nullptr;
  // The output type carries the picture size, which is unknown until the input is connected, so
  // the list has to be empty rather than hold a guess.
  EXPECT_EQ(types->Next(1, &first, nullptr), S_FALSE) << "no type before the input knows its size";

  FrameFeeder* feeder = new FrameFeeder({642, 362}, 333667);
  auto feederFilter = ComPtr<IBaseFilter>::Adopt(feeder);
  ASSERT_EQ(feeder->output().Connect(Pin(L"In").get(), nullptr), S_OK);

  // This is the enumerator made before the connection. After Reset it has to show the type the pin
  // offers now, not the empty list it started with.
  ASSERT_EQ(types->Reset(), S_OK);
  ASSERT_EQ(types->Next(1, &first, nullptr), S_OK);
  // A type handed out by Next belongs to the caller, so it goes straight into a wrapper that holds
  // it through the checks below.
  dshow::TaskMediaType offered(first);
  EXPECT_EQ(offered->majortype, MEDIATYPE_Video);
  EXPECT_EQ(offered->subtype, dshow::MEDIASUBTYPE_H264);
  EXPECT_EQ(offered->formattype, FORMAT_VideoInfo);
  // The format block is cast to VIDEOINFOHEADER next, which is valid only if it is at least that
  // long.
  ASSERT_GE(offered->cbFormat, sizeof(VIDEOINFOHEADER));
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(offered->pbFormat);
  EXPECT_EQ(info->bmiHeader.biWidth, 642);
  EXPECT_EQ(info->bmiHeader.biHeight, 362);
  EXPECT_EQ(info->AvgTimePerFrame, 333667);
  AM_MEDIA_TYPE* more = nullptr;
  EXPECT_EQ(types->Next(1, &more, nullptr), S_FALSE);

  EXPECT_EQ(out->QueryAccept(offered.get()), S_OK);
  dshow::MediaType raw;
  ASSERT_EQ(dshow::MakeI420VideoType(642, 362, 642 * 362 * 3 / 2, 333667, &raw), S_OK);
  EXPECT_EQ(out->QueryAccept(&raw.get()), S_FALSE);
  // Still H.264, but 640 wide while the input is connected at 642: the subtype alone is not enough
  // for the output to accept a type.
  reinterpret_cast<VIDEOINFOHEADER*>(offered->pbFormat)->bmiHeader.biWidth = 640;
  EXPECT_EQ(out->QueryAccept(offered.get()), S_FALSE);
}

TEST_F(SoftEncoder, SettingsStartAtTheirDefaultsAndRefuseValuesOutOfRange) {
  const SoftEncoderSettings defaults = ReadSettings(encoder_.get());
  EXPECT_EQ(defaults.gopChoice, 0);
  EXPECT_EQ(defaults.idrPeriod, 30);
  EXPECT_EQ(defaults.bFrames, 0);
  EXPECT_EQ(defaults.bitRate, 8000000);
  EXPECT_EQ(defaults.omitPps, 0);

  struct Case {
    const char* what;
    void (*change)(SoftEncoderSettings&);
  };
  const Case refused[] = {
      {"GOP choice 5", [](SoftEncoderSettings& s) { s.gopChoice = 5; }},
      {"GOP choice -1", [](SoftEncoderSettings& s) { s.gopChoice = -1; }},
      {"17 B-frames", [](SoftEncoderSettings& s) { s.bFrames = 17; }},
      {"aspect class 4", [](SoftEncoderSettings& s) { s.aspectClass = 4; }},
      {"usage 16", [](SoftEncoderSettings& s) { s.usage = 16; }},
      {"negative bit rate", [](SoftEncoderSettings& s) { s.bitRate = -1; }},
      {"bit rate above 100 Mbit/s", [](SoftEncoderSettings& s) { s.bitRateTolerance = 100000001; }},
      {"an option bit of no check box", [](SoftEncoderSettings& s) { s.options = 1u << 2; }},
  };
  ComPtr<ISoftEncoderSettings> settings = SettingsOf(encoder_.get());
  for (const Case& c : refused) {
    // Starts from the defaults again for each case, so an earlier bad value can't be the reason
    // for a later refusal.
    SoftEncoderSettings s = defaults;
    c.change(s);
    EXPECT_EQ(settings->SetSettings(&s), E_INVALIDARG) << c.what;
  }
  // A refused call must leave no trace, neither in the counter nor in the settings. The byte
  // comparison below also covers the fields not checked by name above.
  EXPECT_EQ(ReadCounters(encoder_.get()).settingsWrites, 0u);
  const SoftEncoderSettings unchanged = ReadSettings(encoder_.get());
  EXPECT_EQ(std::memcmp(&defaults, &unchanged, sizeof defaults), 0);

  SoftEncoderSettings s = defaults;
  s.gopChoice = 3;
  // Contradicts GOP choice 3 on purpose, whose period is 50. The call still succeeds, and the
  // value read back must be 50 and not 7.
  s.idrPeriod = 7;
  s.options = (1u << 0) | (1u << 13);
  ASSERT_EQ(settings->SetSettings(&s), S_OK);
  EXPECT_EQ(ReadSettings(encoder_.get()).idrPeriod, 50) << "derived from the choice, never taken";
  EXPECT_EQ(ReadSettings(encoder_.get()).options, s.options);
  EXPECT_EQ(ReadCounters(encoder_.get()).settingsWrites, 1u);
  EXPECT_EQ(settings->SetSettings(nullptr), E_POINTER);
}

// One run of the round trip. idrPeriod is never sent to the encoder; it is the period expected to
// follow from gopChoice.
struct RoundTripCase {
  const char* name;
  dshow::VideoSize size;
  int32_t gopChoice;
  int idrPeriod;
  int frames;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the struct's raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class RoundTrip : public SoftEncoder, public testing::WithParamInterface<RoundTripCase> {};

// Checks the stream three ways: by the order of its NAL units, by the encoder's own counters, and
// by decoding the file and comparing it with the input.
TEST_P(RoundTrip, DecodesBitExactWithIdrsWhereTheGopSettingPutsThem) {
  const RoundTripCase c = GetParam();
  // Chosen before the graph is built, so the first stream already runs with this period.
  ASSERT_EQ(SelectGopChoice(encoder_.get(), c.gopChoice), S_OK);
  EncoderGraph graph;
  ASSERT_EQ(graph.Build(encoder_.get(), c.size), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);

  const std::string folder = TestFolder();
  const std::string input = folder + "/in.yuv";
  // Frames are appended below, and the folder of a failed run is kept, so a leftover file would
  // put old frames in front of the new ones.
  DeleteFileA(input.c_str());
  double pushSeconds = 0;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  for (int i = 0; i < c.frames; ++i) {
    std::vector<uint8_t> frame = Frame(c.size, i);
    WriteBytes(input, frame, true);
    // The clock runs only around the push. Making the pattern and writing the file would otherwise
    // count against the encoder's speed.
    QueryPerformanceCounter(&start);
    ASSERT_EQ(graph.Push(frame), S_OK) << "frame " << i;
    QueryPerformanceCounter(&end);
    pushSeconds += static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  }
  ASSERT_EQ(graph.feeder().EndStream(), S_OK);
  // The end of stream travels behind the samples, so once the renderer reports completion the
  // recorder has seen all of them and they can be taken.
  EXPECT_TRUE(graph.WaitForCompletion()) << "end of stream reached the renderer";

  const Samples samples = graph.TakeSamples();
  std::vector<int> idrs;
  int pictures = 0;
  ASSERT_TRUE(CheckStreamShape(samples, true, &idrs, &pictures));
  EXPECT_EQ(pictures, c.frames);
  // With 61 pictures and a period of 15, the IDRs are expected at 0, 15, 30, 45 and 60.
  EXPECT_EQ(idrs, ExpectedIdrPictures(c.frames, c.idrPeriod));

  // Static regions are skipped: every P picture is far smaller than an IDR.
  size_t largestIdr = 0, largestP = 0;
  for (const auto& s : samples) {
    // Type 5 is an IDR slice and type 1 a slice of another picture. Parameter sets are left out,
    // as they are small and would say nothing about picture size.
    if (NalTypeOf(s) == 5 && s.size() > largestIdr) largestIdr = s.size();
    if (NalTypeOf(s) == 1 && s.size() > largestP) largestP = s.size();
  }
  EXPECT_LT(largestP * 2, largestIdr);

  const SoftEncoderCounters counters = ReadCounters(encoder_.get());
  EXPECT_EQ(counters.framesEncoded, static_cast<uint32_t>(c.frames));
  EXPECT_EQ(counters.idrFrames, idrs.size());
  // Holds because a sample carries exactly one NAL unit. 60 pictures with a period of 30 have two
  // IDRs, each with an SPS and a PPS in front, which makes 64 samples.
  EXPECT_EQ(counters.nalUnits, samples.size());

  const std::string stream = folder + "/out.h264";
  WriteSamples(stream, samples);
  EXPECT_TRUE(StreamFileDecodesTo(stream, input));
  // ffprobe finds the key frames by itself, so this does not rest on the test's own reading of NAL
  // types.
  EXPECT_EQ(KeyFramePictures(stream), idrs);
  std::printf("%dx%d: %d frames through the graph at %.1f frames/s\n", c.size.width, c.size.height, c.frames,
              c.frames / pushSeconds);
}

// The three cases with 61, 101 and 121 frames run one picture past a multiple of their period, so
// their last picture must be an IDR. The two with 60 frames stop just before the next IDR would be
// due. 642x362 fills no whole number of macroblocks in either direction, so it also covers
// cropping.
INSTANTIATE_TEST_SUITE_P(SizesAndGopChoices, RoundTrip,
                         testing::Values(RoundTripCase{"hd1080_default_gop", {1920, 1080}, 0, 30, 60},
                                         RoundTripCase{"hd720_gop12", {1280, 720}, 1, 12, 60},
                                         RoundTripCase{"unaligned_642x362_gop15", {642, 362}, 2, 15, 61},
                                         RoundTripCase{"small_gop50", {320, 240}, 3, 50, 101},
                                         RoundTripCase{"small_gop60", {320, 240}, 4, 60, 121}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                           // Becomes part of the test's name, so the case names are limited to
                           // letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST_F(SoftEncoder, WorstCaseIdrOfAFullHdFrameFitsOneSample) {
  // Zero samples need an emulation-prevention byte after every two.
  const dshow::VideoSize size{1920, 1080};
  EncoderGraph graph;
  ASSERT_EQ(graph.Build(encoder_.get(), size), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  const std::string folder = TestFolder();
  const std::string input = folder + "/in.yuv";
  const std::vector<uint8_t> zero(1920 * 1080 * 3 / 2, 0);
  const std::vector<uint8_t> pattern = Frame(size, 0);
  WriteBytes(input, zero);
  WriteBytes(input, zero, true);
  WriteBytes(input, pattern, true);
  // The second zero frame equals the first, so it can be coded with nothing but skips. The pattern
  // then changes the picture completely, yet must still decode exactly from a reference that is
  // all zero.
  for (const auto* frame : {&zero, &zero, &pattern}) ASSERT_EQ(graph.Push(*frame), S_OK);
  ASSERT_EQ(graph.feeder().EndStream(), S_OK);
  ASSERT_TRUE(graph.WaitForCompletion());

  const Samples samples = graph.TakeSamples();
  // SPS, PPS, IDR and two P pictures, in that order; the indexes used below depend on it.
  ASSERT_EQ(samples.size(), 5u);
  EXPECT_EQ(NalTypeOf(samples[2]), 5);
  // The raw frame is 3110400 bytes. With one byte added to every two, the IDR has to exceed
  // 4665600, so an output buffer of the raw frame's size would be too small.
  EXPECT_GT(samples[2].size(), zero.size() * 3 / 2) << "every run of zeros escaped";
  EXPECT_LT(samples[3].size(), 64u) << "a picture of skips only";
  const std::string stream = folder + "/out.h264";
  WriteSamples(stream, samples);
  EXPECT_TRUE(StreamFileDecodesTo(stream, input));
}

TEST_F(SoftEncoder, StreamStartsAgainWithAnIdrAfterStopThenRun) {
  const dshow::VideoSize size{642, 362};
  EncoderGraph graph;
  ASSERT_EQ(graph.Build(encoder_.get(), size), S_OK);
  const std::string folder = TestFolder();
  const std::string input = folder + "/in.yuv";
  DeleteFileA(input.c_str());

  ASSERT_EQ(graph.Run(), S_OK);
  PushPattern(graph, size, 0, 7, input);
  ASSERT_EQ(graph.Stop(), S_OK);
  // Frame 7 is pushed without being added to the input file, since it must not be coded. After the
  // restart it is pushed again, this time for real.
  EXPECT_EQ(graph.Push(Frame(size, 7)), VFW_E_NOT_COMMITTED) << "nothing streams while stopped";
  ASSERT_EQ(graph.Run(), S_OK);
  PushPattern(graph, size, 7, 5, input);
  ASSERT_EQ(graph.feeder().EndStream(), S_OK);
  EXPECT_TRUE(graph.WaitForCompletion());

  const Samples samples = graph.TakeSamples();
  std::vector<int> idrs;
  int pictures = 0;
  ASSERT_TRUE(CheckStreamShape(samples, true, &idrs, &pictures));
  EXPECT_EQ(pictures, 12);
  // The default period is 30, so within 12 pictures only the restart can explain an IDR at 7.
  EXPECT_EQ(idrs, (std::vector<int>{0, 7}));
  EXPECT_EQ(ReadCounters(encoder_.get()).streamStarts, 2u);
  const std::string stream = folder + "/out.h264";
  WriteSamples(stream, samples);
  EXPECT_TRUE(StreamFileDecodesTo(stream, input));
}

TEST_F(SoftEncoder, AFlushMakesTheNextPictureAnIdr) {
  const dshow::VideoSize size{320, 240};
  EncoderGraph graph;
  ASSERT_EQ(graph.Build(encoder_.get(), size), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(graph.Push(Frame(size, i)), S_OK);
  // Begin and end belong together: between the two calls the downstream pins turn samples away,
  // and pushing works again only after the second.
  ASSERT_EQ(graph.feeder().output().DeliverBeginFlush(), S_OK);
  ASSERT_EQ(graph.feeder().output().DeliverEndFlush(), S_OK);
  for (int i = 3; i < 5; ++i) ASSERT_EQ(graph.Push(Frame(size, i)), S_OK);

  std::vector<int> idrs;
  int pictures = 0;
  ASSERT_TRUE(CheckStreamShape(graph.TakeSamples(), true, &idrs, &pictures));
  EXPECT_EQ(pictures, 5);
  // Picture 3 is far from the default period of 30, so its IDR can come only from the flush.
  EXPECT_EQ(idrs, (std::vector<int>{0, 3}));
}

TEST_F(SoftEncoder, ASampleShorterThanAFrameIsCodedWithTheRestOfThePictureZero) {
  const dshow::VideoSize size{642, 362};
  EncoderGraph graph;
  ASSERT_EQ(graph.Build(encoder_.get(), size), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  const std::string folder = TestFolder();
  const std::string input = folder + "/in.yuv";

  std::vector<uint8_t> first = Frame(size, 0);
  std::vector<uint8_t> second = Frame(size, 1);
  // Half of 348606 bytes is 174303, which lies inside the 232404 bytes of luma. The missing part
  // is therefore the lower luma rows and both chroma planes.
  const size_t half = second.size() / 2;
  // A full frame goes first so that old contents would be noticed: if the encoder kept the
  // previous picture's bytes in the missing half, the comparison would fail.
  ASSERT_EQ(graph.Push(first), S_OK);
  // Goes to the feeder directly because it takes a length; the graph's own Push takes a whole
  // vector.
  ASSERT_EQ(graph.feeder().Push(second.data(), half), S_OK);
  // Zeroes the tail only after the push. The vector now holds what the decoder should return, not
  // what was sent.
  std::fill(second.begin() + static_cast<long>(half), second.end(), 0);
  WriteBytes(input, first);
  WriteBytes(input, second, true);
  ASSERT_EQ(graph.feeder().EndStream(), S_OK);
  ASSERT_TRUE(graph.WaitForCompletion());

  const std::string stream = folder + "/out.h264";
  WriteSamples(stream, graph.TakeSamples());
  EXPECT_TRUE(StreamFileDecodesTo(stream, input));
}

struct AspectCase {
  const char* name;
  int32_t aspectClass;
  const char* sampleAspect;  // as ffprobe shows it
};

void PrintTo(const AspectCase& c, std::ostream* out) { *out << c.name; }

class AspectClass : public SoftEncoder, public testing::WithParamInterface<AspectCase> {};

// The pixel aspect is the display aspect times height over width. At 720x576 that factor is 4/5,
// so 16:9 gives 64:45, 4:3 gives 16:15 and a square picture gives 4:5.
TEST_P(AspectClass, SetsThePixelAspectThatShowsThePictureAtItsDisplayAspect) {
  SoftEncoderSettings s = ReadSettings(encoder_.get());
  s.aspectClass = GetParam().aspectClass;
  ASSERT_EQ(SettingsOf(encoder_.get())->SetSettings(&s), S_OK);
  const dshow::VideoSize size{720, 576};
  EncoderGraph graph;
  ASSERT_EQ(graph.Build(encoder_.get(), size), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  // One picture is enough, as the first is an IDR and brings along the SPS that holds the aspect.
  ASSERT_EQ(graph.Push(Frame(size, 0)), S_OK);
  const std::string stream = TestFolder() + "/out.h264";
  WriteSamples(stream, graph.TakeSamples());
  const std::string probed = stream + ".sar.txt";
  ASSERT_EQ(RunHostCommand("/usr/bin/ffprobe -v error -select_streams v:0 -show_entries stream=sample_aspect_ratio "
                           "-of default=noprint_wrappers=1:nokey=1 '" +
                           stream + "' > '" + probed + "'"),
            0);
  // ffprobe ends its output with a line break, which has to go before the texts are compared.
  std::string sar = ReadTextFile(probed);
  while (!sar.empty() && (sar.back() == '\n' || sar.back() == '\r')) sar.pop_back();
  EXPECT_EQ(sar, GetParam().sampleAspect);
}

INSTANTIATE_TEST_SUITE_P(PalFrame, AspectClass,
                         testing::Values(AspectCase{"wide", 3, "64:45"}, AspectCase{"standard", 2, "16:15"},
                                         AspectCase{"square_picture", 1, "4:5"}),
                         [](const testing::TestParamInfo<AspectCase>& info) { return std::string(info.param.name); });

TEST_F(SoftEncoder, TestModeLeavesOutEveryPpsUntilTheSettingIsCleared) {
  ComPtr<IBaseFilter> testMode;
  {
    // Set only while the filter is created. The setting must still read 1 after the variable is
    // gone, so it is taken at creation and kept.
    ScopedEnvironmentVariable omit(kOmitPpsVariable, L"1");
    ASSERT_EQ(module_.CreateFilter(&testMode), S_OK);
  }
  // encoder_ was made in SetUp, before the variable was set, and must not be affected by it.
  EXPECT_EQ(ReadSettings(encoder_.get()).omitPps, 0) << "a filter made without the variable";
  ASSERT_EQ(ReadSettings(testMode.get()).omitPps, 1);

  const dshow::VideoSize size{320, 240};
  EncoderGraph graph;
  ASSERT_EQ(graph.Build(testMode.get(), size), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  // 31 pictures reach the second IDR at 30, so the missing PPS is checked inside a running stream
  // as well as at its start.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(graph.Push(Frame(size, i)), S_OK);
  std::vector<int> idrs;
  int pictures = 0;
  EXPECT_TRUE(CheckStreamShape(graph.TakeSamples(), false, &idrs, &pictures));
  EXPECT_EQ(idrs, (std::vector<int>{0, 30}));

  SoftEncoderSettings s = ReadSettings(testMode.get());
  s.omitPps = 0;
  // Written while the graph still runs; the stop and run that follow start a new stream, whose
  // first IDR must have its PPS again.
  ASSERT_EQ(SettingsOf(testMode.get())->SetSettings(&s), S_OK);
  ASSERT_EQ(graph.Stop(), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_EQ(graph.Push(Frame(size, 0)), S_OK);
  // The earlier TakeSamples emptied the recorder, so this sees only the new stream, and the check
  // clears idrs and pictures before it counts.
  EXPECT_TRUE(CheckStreamShape(graph.TakeSamples(), true, &idrs, &pictures));
  EXPECT_EQ(pictures, 1);
}
