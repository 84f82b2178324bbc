/*
 * Supplies the encoder tests with a loaded DLL, a ready graph and checks on the coded stream.
 * Samples flow from the feeder through the encoder and the sample grabber to a null renderer. A
 * callback on the grabber copies each one into a list that is guarded by a lock, because it is
 * filled while streaming and emptied by the test. Build has to succeed before the graph's other
 * methods are used, since they work on the interfaces it obtains. Files go into a folder named
 * after the running test.
 */
#include "tests/encoder/encoder_test_support.h"

#include "tests/support/host_command.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <fstream>
#include <sstream>

#include "tests/dshow/graph_test_support.h"

SoftEncoderModule::SoftEncoderModule() : module_(LoadLibraryW(L"NorvaneSoftEncoder.dll")) {
  // The entry points are not looked up without a DLL, and Factory calls its pointer unchecked.
  // That is why the fixture asserts loaded() before it asks for a filter.
  if (!module_) return;
  // The detour through void* avoids the warning some compilers give for a direct cast between
  // unrelated function pointer types.
  getClassObject_ =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module_.get(), "DllGetClassObject")));
  canUnloadNow_ =
      reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(module_.get(), "DllCanUnloadNow")));
}

// Asks the DLL's own entry point instead of CoCreateInstance, so the encoder need not be
// registered on the machine.
HRESULT SoftEncoderModule::Factory(REFCLSID clsid, ComPtr<IClassFactory>* factory) const {
  return getClassObject_(clsid, IID_IClassFactory, factory->ReleaseAndGetVoidAddress());
}

HRESULT SoftEncoderModule::CreateFilter(ComPtr<IBaseFilter>* filter) const {
  ComPtr<IClassFactory> factory;
  HRESULT hr = Factory(CLSID_AtiVideoEncoder, &factory);
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IBaseFilter, filter->ReleaseAndGetVoidAddress());
}

// The result is null if the object lacks the interface, and the helpers below use it without a
// check. While held, it counts as a reference on the filter.
ComPtr<ISoftEncoderSettings> SettingsOf(IUnknown* filter) {
  ComPtr<ISoftEncoderSettings> settings;
  filter->QueryInterface(IID_ISoftEncoderSettings, settings.ReleaseAndGetVoidAddress());
  return settings;
}

SoftEncoderSettings ReadSettings(IUnknown* filter) {
  SoftEncoderSettings s{};
  // A failed read marks the test as failed but does not stop it; the caller then goes on with a
  // zeroed struct.
  EXPECT_EQ(SettingsOf(filter)->GetSettings(&s), S_OK);
  return s;
}

SoftEncoderCounters ReadCounters(IUnknown* filter) {
  SoftEncoderCounters c{};
  EXPECT_EQ(SettingsOf(filter)->GetCounters(&c), S_OK);
  return c;
}

// Changes one field of the current settings and leaves the others alone. The idrPeriod sent along
// still belongs to the old choice, which does no harm because the encoder derives it anew.
HRESULT SelectGopChoice(IUnknown* filter, int32_t gopChoice) {
  SoftEncoderSettings s = ReadSettings(filter);
  s.gopChoice = gopChoice;
  return SettingsOf(filter)->SetSettings(&s);
}

namespace {

// The grabber's sample callback, for the times and flags beside the bytes.
class SampleRecorder : public ISampleGrabberCB {
 public:
  using Handler = std::function<void(IMediaSample* sample)>;
  explicit SampleRecorder(Handler handler) : handler_(std::move(handler)) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_ISampleGrabberCB) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    // Keeps the new count in a local variable, since refs_ no longer exists once the object has
    // deleted itself.
    LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  // The sample is lent for the length of this call, so the handler has to copy what it wants to
  // keep.
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    handler_(sample);
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

 private:
  // Private, so the object can't be placed on the stack or deleted from outside; Release is the
  // way to end it.
  virtual ~SampleRecorder() = default;
  // Starts at 1 for the creator, whose reference is adopted by a ComPtr in Build.
  std::atomic<LONG> refs_{1};
  Handler handler_;
};

GrabbedSample GrabbedOf(IMediaSample* sample) {
  GrabbedSample grabbed;
  BYTE* data = nullptr;
  // Copies the length in use, not the buffer's full size, which may be larger than the NAL unit.
  if (SUCCEEDED(sample->GetPointer(&data))) grabbed.bytes.assign(data, data + sample->GetActualDataLength());
  // S_OK means both times are set and VFW_S_NO_STOP_TIME only the start. Any other result leaves
  // both flags false, and the times are then not to be used.
  const HRESULT times = sample->GetTime(&grabbed.start, &grabbed.stop);
  grabbed.hasStart = times == S_OK || times == VFW_S_NO_STOP_TIME;
  grabbed.hasStop = times == S_OK;
  grabbed.sync = sample->IsSyncPoint() == S_OK;
  return grabbed;
}

}  // namespace

EncoderGraph::~EncoderGraph() {
  // The recorder's callback writes to this object, so streaming has to end before the members go.
  // control_ is null if Build failed early or was never called.
  if (control_) control_->Stop();
}

HRESULT EncoderGraph::Build(IBaseFilter* encoder, dshow::VideoSize size, REFERENCE_TIME frameDuration) {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph_.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = graph_.As(IID_IMediaControl, &control_))) return hr;
  if (FAILED(hr = graph_.As(IID_IMediaEvent, &events_))) return hr;

  feeder_ = new FrameFeeder(size, frameDuration);
  feederFilter_ = ComPtr<IBaseFilter>::Adopt(feeder_);
  if (FAILED(hr = graph_->AddFilter(feederFilter_.get(), L"Feeder"))) return hr;
  if (FAILED(hr = graph_->AddFilter(encoder, L"ATI Video Encoder"))) return hr;

  hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        grabber_.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  ComPtr<ISampleGrabber> control;
  if (FAILED(hr = grabber_.As(IID_ISampleGrabber, &control))) return hr;
  // The grabber need not keep a buffer of its own, because the callback copies the bytes.
  control->SetBufferSamples(FALSE);
  control->SetOneShot(FALSE);
  // Captures this, so the graph object must stay at its address while the grabber can still call
  // back.
  auto callback = ComPtr<ISampleGrabberCB>::Adopt(new SampleRecorder([this](IMediaSample* sample) {
    // The copy is made before the lock is taken, so a test asking for the count does not wait for
    // a large picture to be copied.
    GrabbedSample grabbed = GrabbedOf(sample);
    std::lock_guard<std::mutex> hold(samplesLock_);
    samples_.push_back(std::move(grabbed));
  }));
  // Mode 0 selects SampleCB, which gets the whole sample with its times and flags; BufferCB would
  // get only bytes.
  if (FAILED(hr = control->SetCallback(callback.get(), 0))) return hr;
  if (FAILED(hr = graph_->AddFilter(grabber_.get(), L"Sample Grabber"))) return hr;
  hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        renderer_.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = graph_->AddFilter(renderer_.get(), L"Null Renderer"))) return hr;

  // Without a clock nothing waits for presentation times, so the graph runs as fast as the encoder
  // can go.
  if (FAILED(hr = RemoveReferenceClock(graph_.get()))) return hr;
  // Connected from the source downwards, because the encoder's output has no type to offer until
  // its input is connected.
  if (FAILED(hr = ConnectFilters(graph_.get(), feederFilter_.get(), encoder))) return hr;
  if (FAILED(hr = ConnectFilters(graph_.get(), encoder, grabber_.get()))) return hr;
  return ConnectFilters(graph_.get(), grabber_.get(), renderer_.get());
}

HRESULT EncoderGraph::Run() {
  // Clears events left from an earlier run, or an old EC_COMPLETE would end the next wait at once.
  DrainEvents(events_.get());
  HRESULT hr = control_->Run();
  if (FAILED(hr)) return hr;
  // A renderer stays intermediate until its first sample, so ask without waiting.
  OAFilterState state = State_Stopped;
  // While the renderer waits for data this returns VFW_S_STATE_INTERMEDIATE, a success code, with
  // the state already set to running, so only real failures leave below.
  hr = control_->GetState(0, &state);
  if (FAILED(hr)) return hr;
  return state == State_Running ? S_OK : E_FAIL;
}

HRESULT EncoderGraph::Stop() { return control_->Stop(); }

bool EncoderGraph::WaitForCompletion(DWORD timeoutMs) {
  LONG_PTR result = 0;
  return WaitForEvent(EC_COMPLETE, timeoutMs, &result);
}

// Returns true at the first event of the wanted kind and discards the others it meets, so a later
// call can't find those again. The parameter is handed on after its event has been freed, which
// suits events with a plain number there, such as EC_COMPLETE.
bool EncoderGraph::WaitForEvent(long wanted, DWORD timeoutMs, LONG_PTR* param) {
  OAEVENT handle = 0;
  if (FAILED(events_->GetEventHandle(&handle))) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    long code = 0;
    LONG_PTR first = 0, second = 0;
    // Empties the queue before waiting, as the event may have arrived before this call.
    while (events_->GetEvent(&code, &first, &second, 0) == S_OK) {
      events_->FreeEventParams(code, first, second);
      if (code == wanted) {
        *param = first;
        return true;
      }
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 32 ms.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return false;
    WaitForSingleObject(reinterpret_cast<HANDLE>(handle), timeoutMs - elapsed);
  }
}

std::vector<GrabbedSample> EncoderGraph::TakeGrabbed() {
  std::lock_guard<std::mutex> hold(samplesLock_);
  std::vector<GrabbedSample> taken;
  // Swapping keeps the lock short and leaves an empty list, so the next call returns only samples
  // that came later.
  taken.swap(samples_);
  return taken;
}

size_t EncoderGraph::grabbedCount() {
  std::lock_guard<std::mutex> hold(samplesLock_);
  return samples_.size();
}

// Draws on the same list as TakeGrabbed, so whichever is called first gets the samples. Times and
// flags are dropped.
Samples EncoderGraph::TakeSamples() {
  Samples taken;
  for (GrabbedSample& sample : TakeGrabbed()) taken.push_back(std::move(sample.bytes));
  return taken;
}

int NalTypeOf(const std::vector<uint8_t>& sample) {
  // At least five bytes are needed, four for the start code and one for the NAL header; -1 stands
  // for anything else.
  if (sample.size() < 5 || sample[0] != 0 || sample[1] != 0 || sample[2] != 0 || sample[3] != 1) return -1;
  // The type is in the low five bits: 0x67 gives 7 and 0x65 gives 5.
  return sample[4] & 0x1f;
}

namespace {

// No start code prefix (00 00 01) after the sample's own.
bool HoldsOneNalUnit(const std::vector<uint8_t>& sample) {
  // Begins behind the sample's own start code. Adding to i rather than subtracting from the size
  // keeps the test right for samples shorter than two bytes.
  for (size_t i = 4; i + 2 < sample.size(); ++i) {
    // Three zeros are refused as well as 00 00 01, because emulation prevention keeps both out of
    // a NAL unit.
    if (sample[i] == 0 && sample[i + 1] == 0 && sample[i + 2] <= 1) return false;
  }
  return true;
}

}  // namespace

::testing::AssertionResult CheckStreamShape(const Samples& samples, bool withPps, std::vector<int>* idrPictures,
                                            int* pictures) {
  // Results of an earlier check are cleared. After a failure they hold what was counted up to the
  // bad sample.
  idrPictures->clear();
  *pictures = 0;
  // Where a picture's parameter sets stand: 0 none yet, 1 after SPS, 2 after PPS.
  int headers = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int type = NalTypeOf(samples[i]);
    if (type < 0 || !HoldsOneNalUnit(samples[i])) {
      return ::testing::AssertionFailure() << "sample " << i << " is not one NAL unit with a 4-byte start code";
    }
    const int wantedForIdr = withPps ? 2 : 1;
    bool fits = false;
    // For samples of type 7, 8, 5, 1, 1 headers goes 0, 1, 2, 0 and stays there, giving three
    // pictures with an IDR at 0. Types not listed leave fits false and fail the check.
    switch (type) {
      case 7:
        fits = headers == 0;
        headers = 1;
        break;
      case 8:
        // Without withPps a PPS is an error wherever it stands, not merely something that may be
        // missing.
        fits = withPps && headers == 1;
        headers = 2;
        break;
      case 5:
        fits = headers == wantedForIdr;
        headers = 0;
        // Stores the picture's number before counting it, so the first picture is 0.
        idrPictures->push_back((*pictures)++);
        break;
      case 1:
        // Parameter sets may stand only in front of an IDR, so another picture right after them is
        // refused.
        fits = headers == 0;
        ++*pictures;
        break;
    }
    if (!fits) return ::testing::AssertionFailure() << "NAL unit of type " << type << " out of place at sample " << i;
  }
  if (headers != 0) return ::testing::AssertionFailure() << "parameter sets without a picture at the end";
  return ::testing::AssertionSuccess();
}

std::vector<int> ExpectedIdrPictures(int pictures, int idrPeriod) {
  std::vector<int> idrs;
  // The period must be above zero, or the loop would not end.
  for (int i = 0; i < pictures; i += idrPeriod) idrs.push_back(i);
  return idrs;
}

namespace {

std::string TestFolderName() {
  // There is a current test only while one is running, so the folder functions can't be used
  // outside a test.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name) {
    // Parameterised tests have slashes in both parts of their name, which would otherwise be read
    // as subfolders.
    if (c == '/') c = '_';
  }
  return name;
}

}  // namespace

std::string TestFolder() {
  const std::string name = TestFolderName();
  // The result is ignored because the folder may exist already, from an earlier call in this test
  // or a failed run.
  CreateDirectoryA(name.c_str(), nullptr);
  return name;
}

void RemoveTestFolder() {
  const std::string folder = TestFolderName();
  WIN32_FIND_DATAA entry{};
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
  // A test that wrote no files has no folder, and there is nothing to remove.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // Skips the entries for the folder itself and its parent. A real subfolder would be skipped
    // too, and RemoveDirectoryA would then leave the folder in place.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      DeleteFileA((folder + "\\" + entry.cFileName).c_str());
  } while (FindNextFileA(search, &entry));
  // An open search handle would keep the folder from being removed.
  FindClose(search);
  RemoveDirectoryA(folder.c_str());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, bool append) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Samples bring their own start codes, so joining them end to end gives a byte stream that a
// decoder can read.
void WriteSamples(const std::string& path, const Samples& samples) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& s : samples)
    out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
}

std::vector<int> KeyFramePictures(const std::string& stream) {
  const std::string flags = stream + ".keys.txt";
  // Error output goes into the same file as the flags, so the message below can show why ffprobe
  // failed.
  int code = RunHostCommand(
      "/usr/bin/ffprobe -v error -f h264 -select_streams v -show_entries frame=key_frame -of "
      "csv=p=0 '" +
      stream + "' > '" + flags + "' 2>&1");
  EXPECT_EQ(code, 0) << ReadTextFile(flags);
  std::vector<int> keys;
  std::istringstream lines(ReadTextFile(flags));
  std::string line;
  for (int picture = 0; std::getline(lines, line); ++picture) {
    if (!line.empty() && line[0] == '1') keys.push_back(picture);
  }
  return keys;
}
