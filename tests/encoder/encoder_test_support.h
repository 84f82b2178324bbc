// What the encoder filter's tests share: the DLL loaded by file, a graph of
// feeder -> encoder -> Sample Grabber -> Null Renderer that collects every
// output sample, a look at the shape of the collected stream, and Debian's
// ffmpeg run from inside Wine.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "common/win_handles.h"
#include "encoder/soft_encoder_settings.h"
#include "tests/encoder/frame_feeder.h"

// NorvaneSoftEncoder.dll by file name, its objects from its own class
// factories: no registration needed.
class SoftEncoderModule {
 public:
  SoftEncoderModule();
  bool loaded() const { return getClassObject_ != nullptr && canUnloadNow_ != nullptr; }
  HRESULT Factory(REFCLSID clsid, ComPtr<IClassFactory>* factory) const;
  HRESULT CreateFilter(ComPtr<IBaseFilter>* filter) const;
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }

 private:
  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  using CanUnloadNowFn = HRESULT(WINAPI*)();
  ModuleHandle module_;
  GetClassObjectFn getClassObject_ = nullptr;
  CanUnloadNowFn canUnloadNow_ = nullptr;
};

// Sets an environment variable of the process for one scope.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnvironmentVariable() { SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  const wchar_t* name_;
};

ComPtr<ISoftEncoderSettings> SettingsOf(IUnknown* filter);
SoftEncoderSettings ReadSettings(IUnknown* filter);
SoftEncoderCounters ReadCounters(IUnknown* filter);
// Selects a key-frame interval (combo index 0 to 4) for the next stream start.
HRESULT SelectGopChoice(IUnknown* filter, int32_t gopChoice);

using Samples = std::vector<std::vector<uint8_t>>;

// An output sample as the Sample Grabber saw it.
struct GrabbedSample {
  std::vector<uint8_t> bytes;
  bool hasStart = false;
  bool hasStop = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool sync = false;
};

class EncoderGraph {
 public:
  EncoderGraph() = default;
  EncoderGraph(const EncoderGraph&) = delete;
  EncoderGraph& operator=(const EncoderGraph&) = delete;
  ~EncoderGraph();

  // Adds the encoder as "ATI Video Encoder" behind a feeder of this size and
  // connects it to a Sample Grabber with no media type set and a Null
  // Renderer, in a graph without a clock (stamped samples flow at once).
  HRESULT Build(IBaseFilter* encoder, dshow::VideoSize size, REFERENCE_TIME frameDuration = 400000);
  HRESULT Run();
  HRESULT Stop();
  HRESULT Push(const std::vector<uint8_t>& frame) { return feeder_->Push(frame.data(), frame.size()); }
  FrameFeeder& feeder() { return *feeder_; }
  // EC_COMPLETE within the time.
  bool WaitForCompletion(DWORD timeoutMs = 10000);
  // The first event of this code within the time, and its first parameter.
  bool WaitForEvent(long code, DWORD timeoutMs, LONG_PTR* param);
  // The samples the grabber passed so far, in order; taking them empties the list.
  Samples TakeSamples();
  std::vector<GrabbedSample> TakeGrabbed();
  size_t grabbedCount();
  IBaseFilter* grabber() const { return grabber_.get(); }

 private:
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEvent> events_;
  FrameFeeder* feeder_ = nullptr;  // held by feederFilter_
  ComPtr<IBaseFilter> feederFilter_;
  ComPtr<IBaseFilter> grabber_;
  ComPtr<IBaseFilter> renderer_;
  std::mutex samplesLock_;
  std::vector<GrabbedSample> samples_;
};

// nal_unit_type of a sample that starts with a 4-byte start code; -1 otherwise.
int NalTypeOf(const std::vector<uint8_t>& sample);

// Checks that every sample is one NAL unit with a 4-byte start code, and that
// the pictures follow SPS, PPS (unless withPps is false), IDR | non-IDR
// slice. Gives the numbers of the pictures that are IDRs.
::testing::AssertionResult CheckStreamShape(const Samples& samples, bool withPps, std::vector<int>* idrPictures,
                                            int* pictures);
std::vector<int> ExpectedIdrPictures(int pictures, int idrPeriod);

// A folder of the current test below the working directory; its name for
// host commands and file paths.
std::string TestFolder();
// Removes the current test's folder with everything in it.
void RemoveTestFolder();
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, bool append = false);
void WriteSamples(const std::string& path, const Samples& samples);

// ffprobe's key_frame flag for each decoded picture.
std::vector<int> KeyFramePictures(const std::string& stream);
