// The encoder filter's behaviour profiles: the text parsed strictly, then
// each profile's output through a real Wine graph (feeder, filter, Sample
// Grabber), decoded bit-exact by Debian's ffmpeg and inspected sample by
// sample; and the failures a driver can have, refusing and stalling.
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>
#include <oleauto.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "encoder/soft_encoder_settings.h"
#include "modules/dshow/video_types.h"
#include "tests/encoder/access_units.h"
#include "tests/encoder/background_call.h"
#include "tests/encoder/encoder_test_support.h"
#include "tests/h264/test_pattern.h"
#include "tests/support/host_command.h"

namespace {

// In REFERENCE_TIME's units of 100 ns: 40 ms a picture, so picture 3 is expected to start at
// 1200000.
constexpr REFERENCE_TIME kFrameDuration = 400000;
constexpr dshow::VideoSize kSize{320, 240};
// Has to agree with what the filter does for kGopChoice: StartStream sets the choice, while
// DecodingOrder and CheckSamples count with this period.
constexpr int kIdrPeriod = 12;  // GOP choice 1
constexpr int kGopChoice = 1;
// Far above any picture's time, far below a hang.
constexpr DWORD kReturnBoundMs = 5000;

std::vector<uint8_t> Frame(int index) { return MovingPatternFrame(kSize.width, kSize.height, index); }

// Holds COM, the encoder module, one filter and its graph for a test. StartStream comes first,
// because the other stream helpers use the graph and the folder it sets up. A test then pushes
// pictures, collects what the grabber holds and decodes the written stream against the input file,
// which must contain exactly the pictures expected to come out.
class Profiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(module_.loaded());
  }
  // The graph and the filter are released before CoUninitialize, since COM objects must not
  // outlive COM on their thread. After a failure the test folder stays, so its streams and reports
  // can be examined.
  void TearDown() override {
    graph_.reset();
    encoder_.Reset();
    CoUninitialize();
    if (!HasFailure()) RemoveTestFolder();
  }

  // The profile is in the environment only while the filter is created. If it stayed, a plain
  // CreateFilter after a refused profile would be refused as well.
  HRESULT CreateWithProfile(const wchar_t* profile, ComPtr<IBaseFilter>* filter) {
    ScopedEnvironmentVariable variable(kBehaviourVariable, profile);
    return module_.CreateFilter(filter);
  }

  // A filter of the profile with GOP choice 1 and up to bFrames B pictures,
  // running in a graph, and an empty input file.
  void StartStream(const wchar_t* profile, int32_t bFrames = 0, dshow::VideoSize size = kSize) {
    // A failing ASSERT leaves only this function, not the test, so callers check HasFatalFailure()
    // before they touch graph_.
    ASSERT_EQ(CreateWithProfile(profile, &encoder_), S_OK);
    // Read, changed and set as a whole, so that the settings not named here keep the filter's own
    // values.
    SoftEncoderSettings s = ReadSettings(encoder_.get());
    s.gopChoice = kGopChoice;
    s.bFrames = bFrames;
    ASSERT_EQ(SettingsOf(encoder_.get())->SetSettings(&s), S_OK);
    graph_ = std::make_unique<EncoderGraph>();
    ASSERT_EQ(graph_->Build(encoder_.get(), size, kFrameDuration), S_OK);
    ASSERT_EQ(graph_->Run(), S_OK);
    folder_ = TestFolder();
    input_ = folder_ + "/in.yuv";
    // PushFrame appends, so a file left by an earlier stream would put its pictures in front of
    // this one's.
    DeleteFileA(input_.c_str());
  }

  // Pushes frame `index` of the pattern and appends it to the input file.
  HRESULT PushFrame(int index) {
    // The frame goes into the file whatever Push answers. A picture that is to be refused, stalled
    // or dropped is therefore pushed with graph_->Push alone, or the decoded stream would be
    // compared with a picture it cannot contain.
    const std::vector<uint8_t> frame = Frame(index);
    WriteBytes(input_, frame, true);
    return graph_->Push(frame);
  }

  // Moves what the grabber holds to the end of samples.
  void Collect(std::vector<GrabbedSample>& samples) {
    // Called again and again, this builds up one stream in order of arrival. The sample index in
    // each NAL unit refers to a position in this vector.
    for (GrabbedSample& sample : graph_->TakeGrabbed()) samples.push_back(std::move(sample));
  }

  // The samples' stream into a file of the test folder; its path.
  std::string WriteStream(const std::vector<GrabbedSample>& samples) {
    const std::string stream = folder_ + "/out.h264";
    WriteBytes(stream, StreamOf(NalUnitsOf(samples)));
    return stream;
  }

  // Stop runs on a thread of its own, so a deadlock between stopping and a blocked Receive shows
  // up as E_PENDING after five seconds instead of hanging the run.
  HRESULT StopWithinBound() {
    EncoderGraph* graph = graph_.get();
    BackgroundCall stop([graph] { return graph->Stop(); });
    if (!stop.ReturnedWithin(kReturnBoundMs)) return E_PENDING;
    return stop.result();
  }

  // Declared before the filter and the graph and so destroyed after them: the filter's code lives
  // in this module.
  SoftEncoderModule module_;
  ComPtr<IBaseFilter> encoder_;
  std::unique_ptr<EncoderGraph> graph_;
  std::string folder_;
  std::string input_;
};

SoftEncoderBehaviour BehaviourOf(IUnknown* filter) {
  SoftEncoderBehaviour b{};
  EXPECT_EQ(SettingsOf(filter)->GetBehaviour(&b), S_OK);
  return b;
}

// Profiles are ASCII.
std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; *text != 0; ++text) narrow.push_back(static_cast<char>(*text));
  return "profile \"" + narrow + "\"";
}

// Compares the whole structure, so a token that also changes a field other than its own is caught.
bool SameBehaviour(const SoftEncoderBehaviour& a, const SoftEncoderBehaviour& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Everything starts at zero and only the defaults that differ are set. The picture numbers use -1
// for "no picture" because 0 is a real one: refuse-at=0 refuses the very first.
SoftEncoderBehaviour Defaults() {
  SoftEncoderBehaviour b{};
  b.slices = 1;
  b.startCodeBytes = 4;
  b.refuseAt = -1;
  b.refuseWith = E_FAIL;
  b.stallAt = -1;
  b.completeAt = -1;
  return b;
}

size_t AccessUnitCount(const std::vector<GrabbedSample>& samples) { return AccessUnitsOf(NalUnitsOf(samples)).size(); }

// ffmpeg's own parser reads every header, delimiter and SEI without a complaint.
testing::AssertionResult HeadersParse(const std::string& stream) {
  const std::string report = stream + ".trace.txt";
  const int code = RunHostCommand("/usr/bin/ffmpeg -nostdin -v error -f h264 -i '" + stream +
                                  "' -c:v copy -bsf:v trace_headers -f null - > '" + report + "' 2>&1");
  const std::string errors = ReadTextFile(report);
  // Text in the report fails the check even when the exit code is 0: at "-v error" ffmpeg writes
  // nothing unless it has an error to report.
  if (code != 0 || !errors.empty()) return testing::AssertionFailure() << "trace_headers: " << errors;
  return testing::AssertionSuccess();
}

// Tries each text on both ways in, the environment variable at creation and SetBehaviour on an
// existing filter, and wants the same answer from both. The valid table also fixes how repeated
// tokens combine: a later latency or refuse-with replaces the earlier one, while block-in and
// page-without add up.
TEST_F(Profiles, TextIsTakenStrictlyAtCreationAndThroughTheSettings) {
  // The function changes only the fields its text should alter. It is applied to Defaults(), so
  // each field it leaves alone is checked to have kept its default.
  struct Valid {
    const wchar_t* text;
    void (*expect)(SoftEncoderBehaviour&);
  };
  const auto none = [](SoftEncoderBehaviour&) {};
  const Valid valid[] = {
      {L"", none},
      {L"packaging=nal,startcode=4,slices=1,latency=0", none},
      {L"stamp", [](SoftEncoderBehaviour& b) { b.stamp = 1; }},
      {L" stamp , aud ", [](SoftEncoderBehaviour& b) { b.stamp = b.aud = 1; }},
      {L"latency=16", [](SoftEncoderBehaviour& b) { b.latency = 16; }},
      {L"latency=2,latency=3", [](SoftEncoderBehaviour& b) { b.latency = 3; }},
      {L"packaging=au,sei", [](SoftEncoderBehaviour& b) { b.packaging = kPackAccessUnits, b.sei = 1; }},
      {L"packaging=params", [](SoftEncoderBehaviour& b) { b.packaging = kPackParameterSetsTogether; }},
      {L"slices=8,startcode=3", [](SoftEncoderBehaviour& b) { b.slices = 8, b.startCodeBytes = 3; }},
      {L"refuse-at=0", [](SoftEncoderBehaviour& b) { b.refuseAt = 0; }},
      {L"refuse-at=3,refuse-with=wrong-state",
       [](SoftEncoderBehaviour& b) { b.refuseAt = 3, b.refuseWith = VFW_E_WRONG_STATE; }},
      {L"refuse-with=not-committed,refuse-at=1",
       [](SoftEncoderBehaviour& b) { b.refuseAt = 1, b.refuseWith = VFW_E_NOT_COMMITTED; }},
      {L"refuse-at=2,refuse-with=wrong-state,refuse-with=fail", [](SoftEncoderBehaviour& b) { b.refuseAt = 2; }},
      {L"stall-at=2147483647", [](SoftEncoderBehaviour& b) { b.stallAt = 2147483647; }},
      {L"refuse-quietly,refuse-at=1", [](SoftEncoderBehaviour& b) { b.refuseAt = 1, b.refuseQuietly = 1; }},
      {L"complete-at=2", [](SoftEncoderBehaviour& b) { b.completeAt = 2; }},
      {L"pace=1,own-allocator", [](SoftEncoderBehaviour& b) { b.paceMs = 1, b.ownAllocator = 1; }},
      {L"pace=1000", [](SoftEncoderBehaviour& b) { b.paceMs = 1000; }},
      {L"instances=1", [](SoftEncoderBehaviour& b) { b.instances = 1; }},
      {L"instances=64", [](SoftEncoderBehaviour& b) { b.instances = 64; }},
      {L"block-in=run,block-in=connect", [](SoftEncoderBehaviour& b) { b.blockIn = kBlockRun | kBlockConnect; }},
      {L"block-in=pause,block-in=stop", [](SoftEncoderBehaviour& b) { b.blockIn = kBlockPause | kBlockStop; }},
      {L"page-without=1013", [](SoftEncoderBehaviour& b) { b.pageWithout = PageControlBit(1013); }},
      {L"page-without=1011,page-static=1104,page-without=1111",
       [](SoftEncoderBehaviour& b) {
         b.pageWithout = PageControlBit(1011) | PageControlBit(1111);
         b.pageStatic = PageControlBit(1104);
       }},
  };
  // Several values lie one step outside what the valid table takes: latency -1 and 17, slices 0
  // and 9, pace 0 and 1001, instances 0 and 65, and 2147483648, one more than a signed 32-bit
  // number holds. Others test case, signs, stray characters, empty tokens and tokens that need
  // another beside them.
  const wchar_t* invalid[] = {
      L"unknown",
      L"Stamp",
      L"stamp,",
      L",",
      L"stamp=1",
      L"latency",
      L"latency=",
      L"latency=17",
      L"latency=-1",
      L"latency=1x",
      L"slices=0",
      L"slices=9",
      L"startcode=2",
      L"startcode=5",
      L"packaging=frame",
      L"packaging=",
      L"refuse-at=",
      L"refuse-at=-1",
      L"refuse-with=wrong-state",
      L"refuse-at=1,refuse-with=",
      L"refuse-at=1,refuse-with=Wrong-state",
      L"refuse-at=1,refuse-with=E_FAIL",
      L"stall-at=1.5",
      L"refuse-quietly",
      L"refuse-quietly=1,refuse-at=1",
      L"complete-at=-1",
      L"pace=0",
      L"pace=1001",
      L"pace=",
      L"own-allocator=1",
      L"instances=0",
      L"instances=65",
      L"instances",
      L"complete-at=",
      L"block-in=",
      L"block-in=Run",
      L"block-in=receive",
      L"stall-at=2147483648",
      L"aud;sei",
      L"latency=+1",
      // Ids outside the page's table: a value label, the frame's OK and Apply.
      L"page-without=1200",
      L"page-static=1",
      L"page-without=12321",
      L"page-without=",
      L"page-static=1012x",
      L"page-without=1013,page-static=1013",
  };
  for (const Valid& v : valid) {
    SCOPED_TRACE(Narrow(v.text));
    SoftEncoderBehaviour expected = Defaults();
    v.expect(expected);
    ComPtr<IBaseFilter> created;
    ASSERT_EQ(CreateWithProfile(v.text, &created), S_OK);
    EXPECT_TRUE(SameBehaviour(BehaviourOf(created.get()), expected));
    ComPtr<IBaseFilter> set;
    ASSERT_EQ(module_.CreateFilter(&set), S_OK);
    ASSERT_EQ(SettingsOf(set.get())->SetBehaviour(v.text), S_OK);
    EXPECT_TRUE(SameBehaviour(BehaviourOf(set.get()), expected));
  }
  // One filter lives through all the refusals with a profile that differs from the defaults, so a
  // refused text that reset it would show. So would one applied in part:
  // "refuse-at=1,refuse-with=" must not leave refuseAt at 1.
  ComPtr<IBaseFilter> kept;
  ASSERT_EQ(CreateWithProfile(L"stamp", &kept), S_OK);
  const SoftEncoderBehaviour stamped = BehaviourOf(kept.get());
  for (const wchar_t* text : invalid) {
    ComPtr<IBaseFilter> created;
    SCOPED_TRACE(Narrow(text));
    EXPECT_EQ(CreateWithProfile(text, &created), E_INVALIDARG);
    EXPECT_FALSE(created);
    EXPECT_EQ(SettingsOf(kept.get())->SetBehaviour(text), E_INVALIDARG);
    EXPECT_TRUE(SameBehaviour(BehaviourOf(kept.get()), stamped)) << "a refused profile leaves the one in force";
  }
  // A null text is accepted and brings the defaults back, so the stamp given at creation is gone
  // too.
  EXPECT_EQ(SettingsOf(kept.get())->SetBehaviour(nullptr), S_OK);
  EXPECT_TRUE(SameBehaviour(BehaviourOf(kept.get()), Defaults()));
  EXPECT_EQ(SettingsOf(kept.get())->GetBehaviour(nullptr), E_POINTER);
}

// This thread's COM error info, as a host that asks after a failed creation reads it.
std::wstring ErrorInfoDescription() {
  // GetErrorInfo takes the error object off the calling thread, so a text can be read once, and
  // only on the thread where the call failed. The BSTR belongs to the caller, hence the copy
  // before it is freed.
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return L"(no error info)";
  BSTR description = nullptr;
  if (FAILED(info->GetDescription(&description)) || description == nullptr) return L"(no description)";
  std::wstring text(description);
  SysFreeString(description);
  return text;
}

// Narrows one unit at a time, which is right for ASCII only; the messages compared here are ASCII.
std::string Ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A refused profile must say which token it refuses: an HRESULT alone sends
// the developer through every token by hand.
// Hardware that limits its sessions refuses the filter beyond them, and
// takes one again once an earlier filter is gone.
TEST_F(Profiles, AnInstanceLimitRefusesTheFilterBeyondItUntilOneIsReleased) {
  // The limit counts live filters and comes from the profile of the one being created. With two
  // alive, a third is refused under a limit of 2 and accepted under 3.
  ComPtr<IBaseFilter> first, second, third;
  ASSERT_EQ(CreateWithProfile(L"instances=2", &first), S_OK);
  ASSERT_EQ(CreateWithProfile(L"instances=2", &second), S_OK);
  EXPECT_EQ(CreateWithProfile(L"instances=2", &third), E_OUTOFMEMORY);
  EXPECT_EQ(third.get(), nullptr);
  EXPECT_EQ(CreateWithProfile(L"instances=3", &third), S_OK) << "the limit is the profile's";
  // Both have to go: with three alive, releasing one would leave two, and a limit of 2 would still
  // refuse the next.
  third.Reset();
  first.Reset();
  EXPECT_EQ(CreateWithProfile(L"instances=2", &third), S_OK);
}

// The same problem text is expected behind two different prefixes: one for a refused creation, in
// the error info and on standard error, and one for a refused SetBehaviour, in the error info.
TEST_F(Profiles, RefusalNamesTheTokenOnStandardErrorAndInTheErrorInfo) {
  struct Case {
    const wchar_t* text;
    const wchar_t* problem;
  };
  const Case cases[] = {
      {L"stamp,frobnicate", L"the unknown token \"frobnicate\" (INSTALL.txt lists the tokens)"},
      {L"Stamp", L"the unknown token \"Stamp\" (INSTALL.txt lists the tokens)"},
      {L"latency=17, aud", L"the token \"latency=17\" has a value it does not take"},
      {L"stamp=1", L"the token \"stamp=1\" has a value it does not take"},
      {L"pace", L"the token \"pace\" has a value it does not take"},
      {L"stamp,", L"an empty token (a comma too many)"},
      {L"refuse-quietly", L"refuse-with or refuse-quietly without refuse-at"},
      {L"page-without=1013,page-static=1013", L"page-without and page-static name the same control"},
  };
  const std::string errorFile = TestFolder() + "/stderr.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    const std::wstring atCreation =
        std::wstring(L"NorvaneSoftEncoder.dll: NORV_SOFT_ENCODER_BEHAVIOUR is refused, the filter is not created: ") +
        c.problem;
    // CREATE_ALWAYS empties the file for each case, so the comparison below sees the message of
    // one refusal only.
    const HANDLE file = CreateFileA(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    // Redirected around the creation alone. The old handle is back and the file closed before the
    // first check, so gtest's own output cannot end up in the text that is compared.
    SetStdHandle(STD_ERROR_HANDLE, file);
    ComPtr<IBaseFilter> created;
    const HRESULT hr = CreateWithProfile(c.text, &created);
    SetStdHandle(STD_ERROR_HANDLE, standardError);
    CloseHandle(file);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(Ascii(ErrorInfoDescription()), Ascii(atCreation));
    EXPECT_EQ(ReadTextFile(errorFile), Ascii(atCreation) + "\r\n");

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(module_.CreateFilter(&filter), S_OK);
    EXPECT_EQ(SettingsOf(filter.get())->SetBehaviour(c.text), E_INVALIDARG);
    EXPECT_EQ(Ascii(ErrorInfoDescription()),
              Ascii(std::wstring(L"NorvaneSoftEncoder.dll: the behaviour profile is refused: ") + c.problem));
  }
}

// One picture of the stream in decoding order: its display number, whether
// it is a reference, and after how many input pictures the coder makes it
// (frames + 1: only at the end of the stream).
struct CodedSlot {
  int display;
  bool reference;
  int madeAfter;
};

// Up to bFrames B pictures between references; every IDR period begins with
// an IDR, so the pictures held before one are coded first, the last of them
// as the reference; the end of the stream codes whatever is held.
std::vector<CodedSlot> DecodingOrder(int frames, int bFrames, int idrPeriod) {
  // With 15 frames, two B pictures and a period of 12 the order is 0, 3 1 2, 6 4 5, 9 7 8, 11 10,
  // 12, 14 13. Pictures 10 and 11 are held when IDR 12 arrives, so 11 becomes their reference; 13
  // and 14 wait for the end of the stream.
  std::vector<CodedSlot> order;
  std::vector<int> held;
  // The reference goes first because the B pictures behind it are predicted from it. All of them
  // share one madeAfter, since its arrival is what lets the held ones be coded.
  const auto codeHeldBehind = [&](int reference, int madeAfter) {
    order.push_back({reference, true, madeAfter});
    for (int b : held) order.push_back({b, false, madeAfter});
    held.clear();
  };
  for (int n = 0; n < frames; ++n) {
    if (n % idrPeriod == 0) {
      if (!held.empty()) {
        const int last = held.back();
        held.pop_back();
        codeHeldBehind(last, n + 1);
      }
      order.push_back({n, true, n + 1});
    } else if (static_cast<int>(held.size()) == bFrames) {
      // With bFrames 0 nothing is ever held, so this is true at once and each picture outside an
      // IDR is coded as a reference when it arrives.
      codeHeldBehind(n, n + 1);
    } else {
      held.push_back(n);
    }
  }
  if (!held.empty()) {
    const int last = held.back();
    held.pop_back();
    codeHeldBehind(last, frames + 1);
  }
  return order;
}

// The name becomes part of the gtest name, so it must be unique in the table and use only letters,
// digits and underscores. bFrames stands apart from the profile text because it reaches the filter
// through its settings.
struct ProfileRow {
  const char* name;
  const wchar_t* profile;
  int32_t bFrames;
};

// gtest finds this by the argument's type and prints the row's name instead of its raw bytes.
void PrintTo(const ProfileRow& row, std::ostream* out) { *out << row.name; }

class ProfileRoundTrip : public Profiles, public testing::WithParamInterface<ProfileRow> {};

// Each sample against the profile: start codes, packing, the units of every
// access unit and their order, slices, times and sync points.
void CheckSamples(const std::vector<GrabbedSample>& samples, const SoftEncoderBehaviour& b,
                  const std::vector<CodedSlot>& order) {
  const std::vector<SampleNalUnit> units = NalUnitsOf(samples);
  const std::vector<AccessUnit> aus = AccessUnitsOf(units);
  // Access unit a is compared with order[a] from here on, so differing counts have to end the
  // check before the first index.
  ASSERT_EQ(aus.size(), order.size());
  for (const SampleNalUnit& unit : units) ASSERT_EQ(unit.startCodeBytes, static_cast<size_t>(b.startCodeBytes));

  // Both are filled while the access units are walked and read again per sample below, where they
  // show how many units a sample carries and whether it mixes pictures.
  std::vector<size_t> unitsInSample(samples.size(), 0);
  std::vector<std::set<size_t>> ausOfSample(samples.size());
  // 320 by 240 is 20 by 15 macroblocks, 300 in all. A slice needs at least one macroblock, which
  // is why the slice count is capped at that total.
  const int totalMbs = ((kSize.width + 15) / 16) * ((kSize.height + 15) / 16);
  const int slices = b.slices < totalMbs ? b.slices : totalMbs;
  for (size_t a = 0; a < aus.size(); ++a) {
    SCOPED_TRACE(testing::Message() << "access unit " << a << ", picture " << order[a].display);
    const AccessUnit& au = aus[a];
    const bool idr = order[a].display % kIdrPeriod == 0;
    EXPECT_EQ(au.idr(), idr);
    // H.264 unit types: 9 delimiter, 7 SPS, 8 PPS, 6 SEI, 5 IDR slice, 1 other slice. With aud,
    // sei and three slices an IDR picture has to read 9 7 8 6 5 5 5 and another picture 9 1 1 1.
    std::vector<int> wanted;
    if (b.aud) wanted.push_back(9);
    if (idr) {
      wanted.push_back(7);
      wanted.push_back(8);
      if (b.sei) wanted.push_back(6);
    }
    for (int s = 0; s < slices; ++s) wanted.push_back(idr ? 5 : 1);
    std::vector<int> types;
    int previousFirstMb = -1;
    // The slice_type values from 5 up state that all slices of the picture share the type: 5 is P,
    // 6 is B and 7 is I.
    const int sliceType = idr ? 7 : order[a].reference ? 5 : 6;
    for (const SampleNalUnit& unit : au.units) {
      types.push_back(unit.type);
      ++unitsInSample[unit.sample];
      ausOfSample[unit.sample].insert(a);
      if (unit.firstMb < 0) continue;
      // The first slice has to start at macroblock 0 and no later one may; the next check makes
      // the addresses rise. A missing or surplus slice shows in the comparison of types.
      EXPECT_EQ(unit.firstMb == 0, previousFirstMb < 0) << "first_mb_in_slice " << unit.firstMb;
      EXPECT_GT(unit.firstMb, previousFirstMb);
      previousFirstMb = unit.firstMb;
      EXPECT_EQ(unit.sliceType, sliceType);
    }
    EXPECT_EQ(types, wanted);
    // Times follow the display number, not the place in the stream. With two B pictures the second
    // access unit is picture 3, starting at 1200000, and the third is picture 1, starting at
    // 400000.
    const REFERENCE_TIME start = order[a].display * kFrameDuration;
    for (const SampleNalUnit& unit : au.units) {
      const GrabbedSample& sample = samples[unit.sample];
      // The parameter sets and other units of an IDR picture carry the sync mark too, not just its
      // slices.
      EXPECT_EQ(sample.sync, idr) << "sample " << unit.sample;
      if (b.stamp) {
        EXPECT_TRUE(sample.hasStart && sample.hasStop) << "sample " << unit.sample;
        EXPECT_EQ(sample.start, start);
        EXPECT_EQ(sample.stop, start + kFrameDuration);
      } else {
        EXPECT_FALSE(sample.hasStart) << "sample " << unit.sample;
      }
    }
  }
  for (size_t s = 0; s < samples.size(); ++s) {
    SCOPED_TRACE(testing::Message() << "sample " << s);
    EXPECT_EQ(ausOfSample[s].size(), 1u) << "a sample within one access unit";
    const SampleNalUnit* first = nullptr;
    for (const SampleNalUnit& unit : units) {
      if (unit.sample == s) {
        first = &unit;
        break;
      }
    }
    // Has to stop here for a sample without units: its set of access units would be empty, and the
    // packaging check below reads the set's first element.
    ASSERT_NE(first, nullptr);
    switch (b.packaging) {
      case kPackNalUnits:
        EXPECT_EQ(unitsInSample[s], 1u);
        break;
      case kPackAccessUnits:
        EXPECT_EQ(unitsInSample[s], aus[*ausOfSample[s].begin()].units.size()) << "the whole access unit";
        break;
      case kPackParameterSetsTogether:
        // An SPS travels with its PPS, so that sample holds two units; a delimiter, an SEI or a
        // slice is alone in its sample.
        EXPECT_EQ(unitsInSample[s], first->type == 7 ? 2u : 1u);
        EXPECT_NE(first->type, 8) << "a PPS apart from its SPS";
        break;
    }
  }
}

TEST_P(ProfileRoundTrip, DecodesBitExactAndPacksDelaysAndStampsAsTheProfileSays) {
  const ProfileRow row = GetParam();
  StartStream(row.profile, row.bFrames);
  if (HasFatalFailure()) return;
  const SoftEncoderBehaviour b = BehaviourOf(encoder_.get());

  // Ends three pictures after an IDR: inside a group of B pictures.
  const int frames = 2 * kIdrPeriod + 3;
  const std::vector<CodedSlot> order = DecodingOrder(frames, row.bFrames, kIdrPeriod);
  std::vector<GrabbedSample> samples;
  for (int n = 0; n < frames; ++n) {
    ASSERT_EQ(PushFrame(n), S_OK) << "frame " << n;
    // There is no wait before this: a picture that is due must have reached the grabber by the
    // time Push returns.
    Collect(samples);
    size_t due = 0;
    // A picture is due once as many pictures as the latency have followed the one that got it
    // coded. With latency=3 picture 0, made after 1, is due after the fourth push; with two B
    // pictures as well, pictures 3, 1 and 2, made after 4, are due after the seventh.
    for (const CodedSlot& slot : order) due += slot.madeAfter + b.latency <= n + 1 ? 1 : 0;
    ASSERT_EQ(AccessUnitCount(samples), due) << "pictures out after " << n + 1 << " in";
  }
  ASSERT_EQ(graph_->feeder().EndStream(), S_OK);
  EXPECT_TRUE(graph_->WaitForCompletion()) << "end of stream reached the renderer";
  // What was still held for B coding or latency comes out with the end of the stream, so the
  // grabber is emptied once more before the whole order is checked.
  Collect(samples);

  CheckSamples(samples, b, order);
  const SoftEncoderCounters counters = ReadCounters(encoder_.get());
  EXPECT_EQ(counters.framesEncoded, static_cast<uint32_t>(frames));
  EXPECT_EQ(counters.samples, samples.size());
  EXPECT_EQ(counters.nalUnits, NalUnitsOf(samples).size());

  const std::string stream = WriteStream(samples);
  EXPECT_TRUE(HeadersParse(stream));
  // The decoder returns pictures in display order, which is the order they were pushed in, so the
  // input file also fits streams with B pictures.
  EXPECT_TRUE(StreamFileDecodesTo(stream, input_));
}

// A row with a single token points at the cause when it fails. The combined rows check how tokens
// act on one another, such as latency on top of the pictures held for B coding.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileRoundTrip,
    testing::Values(ProfileRow{"default", L"", 0}, ProfileRow{"stamp", L"stamp", 0},
                    ProfileRow{"latency3", L"latency=3", 0}, ProfileRow{"stamp_latency1", L"stamp,latency=1", 0},
                    ProfileRow{"packaging_nal", L"packaging=nal", 0}, ProfileRow{"packaging_au", L"packaging=au", 0},
                    ProfileRow{"packaging_params", L"packaging=params", 0}, ProfileRow{"aud", L"aud", 0},
                    ProfileRow{"sei", L"sei", 0}, ProfileRow{"slices4", L"slices=4", 0},
                    ProfileRow{"slices8", L"slices=8", 0}, ProfileRow{"startcode3", L"startcode=3", 0},
                    ProfileRow{"au_aud_sei", L"packaging=au,aud,sei", 0},
                    ProfileRow{"slices4_startcode3", L"slices=4,startcode=3", 0},
                    ProfileRow{"params_aud", L"packaging=params,aud", 0},
                    ProfileRow{"slices3_startcode3_aud", L"slices=3,startcode=3,aud", 0},
                    ProfileRow{"bframes2", L"", 2}, ProfileRow{"bframes5_au", L"packaging=au", 5},
                    ProfileRow{"stamp_latency3_bframes2", L"stamp,latency=3", 2},
                    ProfileRow{"everything_bframes3", L"stamp,latency=2,packaging=au,aud,sei,slices=3,startcode=3", 3}),
    [](const testing::TestParamInfo<ProfileRow>& info) { return std::string(info.param.name); });

TEST_F(Profiles, TheLargestAccessUnitFitsOneSample) {
  // Zero samples need an emulation-prevention byte after every two.
  const dshow::VideoSize size{1920, 1080};
  StartStream(L"packaging=au,aud,sei,slices=8", 0, size);
  if (HasFatalFailure()) return;
  // A full I420 picture: 1920 * 1080 * 3 / 2 is 3110400 bytes.
  const std::vector<uint8_t> zero(size.width * size.height * 3 / 2, 0);
  WriteBytes(input_, zero);
  ASSERT_EQ(graph_->Push(zero), S_OK);
  std::vector<GrabbedSample> samples;
  Collect(samples);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(NalUnitsOf(samples).size(), 12u) << "delimiter, SPS, PPS, SEI and 8 slices";
  // Two zero bytes become three once escaped, so the picture's 3110400 bytes have to grow past
  // 4665600.
  EXPECT_GT(samples[0].bytes.size(), zero.size() * 3 / 2) << "every run of zeros escaped";
  EXPECT_TRUE(StreamFileDecodesTo(WriteStream(samples), input_));
}

TEST_F(Profiles, RefusingFromPictureNFailsThatReceiveAndEveryLaterOneAndTellsTheGraph) {
  StartStream(L"refuse-at=5,latency=2");
  if (HasFatalFailure()) return;
  for (int n = 0; n < 5; ++n) ASSERT_EQ(PushFrame(n), S_OK);
  // Pushed without the input file, since refused pictures must not be expected in the decoded
  // stream.
  EXPECT_EQ(graph_->Push(Frame(5)), E_FAIL);
  EXPECT_EQ(graph_->Push(Frame(6)), E_FAIL);
  LONG_PTR reason = 0;
  EXPECT_TRUE(graph_->WaitForEvent(EC_ERRORABORT, kReturnBoundMs, &reason));
  // The event's first parameter carries the same HRESULT that Receive returned, so the application
  // learns the reason as well as the upstream filter.
  EXPECT_EQ(reason, E_FAIL);
  std::vector<GrabbedSample> samples;
  Collect(samples);
  // Five pictures were accepted, and latency=2 keeps 3 and 4 back until the stream ends.
  EXPECT_EQ(AccessUnitCount(samples), 3u) << "two pictures held";

  // The end of the stream still lets out what was coded before the refusal.
  ASSERT_EQ(graph_->feeder().EndStream(), S_OK);
  EXPECT_TRUE(graph_->WaitForCompletion());
  Collect(samples);
  EXPECT_EQ(AccessUnitCount(samples), 5u);
  EXPECT_TRUE(StreamFileDecodesTo(WriteStream(samples), input_));
  EXPECT_EQ(StopWithinBound(), S_OK);

  // Pictures count again from 0 when the stream starts again.
  ASSERT_EQ(graph_->Run(), S_OK);
  // Had the count gone on from the first run, the very first push would be refused already.
  for (int n = 0; n < 5; ++n) EXPECT_EQ(graph_->Push(Frame(n)), S_OK);
  EXPECT_EQ(graph_->Push(Frame(5)), E_FAIL);
  EXPECT_TRUE(graph_->WaitForEvent(EC_ERRORABORT, kReturnBoundMs, &reason));
}

TEST_F(Profiles, AStallHoldsReceiveUntilTheFilterStopsAndStopStillReturns) {
  StartStream(L"stall-at=3,latency=1");
  if (HasFatalFailure()) return;
  EncoderGraph* graph = graph_.get();
  // The fourth push blocks inside Receive, so the pushing gets its own thread while this one
  // watches the grabber. An earlier push that fails ends the call with its own error, which the
  // check of result() would show.
  BackgroundCall pusher([graph] {
    for (int n = 0; n < 3; ++n) {
      const HRESULT hr = graph->Push(Frame(n));
      if (hr != S_OK) return hr;
    }
    return graph->Push(Frame(3));
  });
  std::vector<GrabbedSample> samples;
  const DWORD start = GetTickCount();
  // The unsigned subtraction stays right when GetTickCount wraps. Two pictures are the goal
  // because latency=1 lets out 0 and 1 once 1 and 2 have followed them.
  while (AccessUnitCount(samples) < 2 && GetTickCount() - start < kReturnBoundMs) {
    Sleep(10);
    Collect(samples);
  }
  ASSERT_EQ(AccessUnitCount(samples), 2u) << "picture 2 held";
  // Running out of time is the expected result here, so the wait is short: a passing run spends
  // all 300 ms of it.
  EXPECT_FALSE(pusher.ReturnedWithin(300)) << "picture 3 stalls";

  EXPECT_EQ(StopWithinBound(), S_OK);
  ASSERT_TRUE(pusher.ReturnedWithin(kReturnBoundMs));
  // A stop ends the stalled call with an error. The flush in the next test ends it with S_FALSE
  // instead, as the stream goes on afterwards.
  EXPECT_EQ(pusher.result(), VFW_E_WRONG_STATE);

  // The stop dropped the held picture: the next stream has only its own.
  ASSERT_EQ(graph_->Run(), S_OK);
  // The first use of PushFrame in this test: the earlier pictures went past the input file, so it
  // holds just the one picture of the new stream.
  ASSERT_EQ(PushFrame(0), S_OK);
  ASSERT_EQ(graph_->feeder().EndStream(), S_OK);
  EXPECT_TRUE(graph_->WaitForCompletion());
  std::vector<GrabbedSample> next;
  Collect(next);
  const std::vector<AccessUnit> aus = AccessUnitsOf(NalUnitsOf(next));
  ASSERT_EQ(aus.size(), 1u);
  EXPECT_TRUE(aus[0].idr());
  EXPECT_TRUE(StreamFileDecodesTo(WriteStream(next), input_));
}

TEST_F(Profiles, AFlushReleasesAStallDropsTheHeldPicturesAndTheStreamGoesOnWithAnIdr) {
  StartStream(L"stall-at=3,latency=1");
  if (HasFatalFailure()) return;
  for (int n = 0; n < 2; ++n) ASSERT_EQ(PushFrame(n), S_OK);
  // Not written to the file: latency=1 is still holding picture 2 when the flush drops it. Its
  // arrival does let picture 1 out, so 0 and 1 are already delivered.
  ASSERT_EQ(graph_->Push(Frame(2)), S_OK) << "held when the flush comes";
  EncoderGraph* graph = graph_.get();
  BackgroundCall stalled([graph] { return graph->Push(Frame(3)); });
  EXPECT_FALSE(stalled.ReturnedWithin(300));
  // Sent from this thread because the pushing one is stuck in Receive. The flush has to get
  // through without waiting for that call, since it is what releases it.
  ASSERT_EQ(graph_->feeder().output().DeliverBeginFlush(), S_OK);
  ASSERT_TRUE(stalled.ReturnedWithin(kReturnBoundMs));
  EXPECT_EQ(stalled.result(), S_FALSE);
  // Sent only after the stalled push has returned, so that no call from before the flush is still
  // running when samples may flow again.
  ASSERT_EQ(graph_->feeder().output().DeliverEndFlush(), S_OK);
  // The file now holds 0, 1, 4 and 5, the stream without the held picture 2 and the stalled
  // picture 3.
  for (int n = 4; n < 6; ++n) ASSERT_EQ(PushFrame(n), S_OK);
  ASSERT_EQ(graph_->feeder().EndStream(), S_OK);
  EXPECT_TRUE(graph_->WaitForCompletion());

  std::vector<GrabbedSample> samples;
  Collect(samples);
  const std::vector<AccessUnit> aus = AccessUnitsOf(NalUnitsOf(samples));
  ASSERT_EQ(aus.size(), 4u) << "pictures 0, 1, 4 and 5";
  // Picture 4 lies within the period of 12 and would be a P picture in an unbroken stream, so an
  // IDR here can only come from the flush.
  EXPECT_TRUE(aus[2].idr()) << "the decoder lost its reference in the flush";
  EXPECT_TRUE(StreamFileDecodesTo(WriteStream(samples), input_));
  EXPECT_EQ(StopWithinBound(), S_OK);
}

}  // namespace
