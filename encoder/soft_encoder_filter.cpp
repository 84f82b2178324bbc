/*
 * Joins two pins, the settings, the behaviour profile and the coder's stream into one COM filter.
 * Create takes the profile from the environment and loads its replay before a filter exists;
 * SetSettings and SetBehaviour later replace those values under settingsLock_. OnActive copies
 * what is then in force into a stream configuration and starts stream_ with it, so coding changes
 * wait for the next start. Stop, Pause and Run consult the profile first, since it can make them
 * hang, and then hand over to BaseFilter.
 */
#include "encoder/soft_encoder_filter.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <utility>

#include "encoder/behaviour_profile.h"
#include "encoder/encoder_log_texts.h"
#include "encoder/encoder_settings.h"
#include "encoder/profile_refusal.h"

namespace soft_encoder {

namespace {

// The profile's file to replay, loaded: a stream that cannot be replayed
// fails the profile, with the file's own answer.
HRESULT LoadReplay(const SoftEncoderBehaviour& behaviour, std::shared_ptr<const ReplayScript>* replay) {
  // Cleared first, so that a profile without a path yields a null script, which stands for the
  // coder's own stream.
  replay->reset();
  if (behaviour.replayPath[0] == L'\0') return S_OK;
  return ReplayScript::Load(behaviour.replayPath, replay);
}

// The filters alive in this process, for a profile's instance limit.
std::atomic<int32_t> liveFilters{0};

// GetEnvironmentVariableW answers 0 for an absent or empty variable, and the size it needs when
// the value does not fit, so a length of 16 or more means that the buffer holds no usable value.
// "1" turns the mode on; "0" and text without a leading number, such as "yes", leave it off.
bool OmitPpsRequested() {
  wchar_t value[16] = {};
  DWORD length = GetEnvironmentVariableW(kOmitPpsVariable, value, 16);
  return length > 0 && length < 16 && std::wcstol(value, nullptr, 10) != 0;
}

}  // namespace

HRESULT SoftEncoderFilter::Create(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A test mode that cannot be honoured must not pass for the default.
  SoftEncoderBehaviour behaviour{};
  try {
    std::wstring problem;
    if (!BehaviourOfEnvironment(&behaviour, &problem)) return RefuseProfile(kProfileRefusedAtCreation, problem);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The limit comes from the profile just read and counts the filters already alive: with
  // instances=2 and two alive, the third creation stops here, before any replay file is loaded.
  if (behaviour.instances > 0 && liveFilters.load() >= behaviour.instances) return E_OUTOFMEMORY;
  std::shared_ptr<const ReplayScript> replay;
  const HRESULT loaded = LoadReplay(behaviour, &replay);
  if (FAILED(loaded)) return loaded;
  auto* filter = new (std::nothrow) SoftEncoderFilter;
  if (filter == nullptr) return E_OUTOFMEMORY;
  filter->behaviour_ = behaviour;
  filter->replay_ = std::move(replay);
  HRESULT hr = filter->QueryInterface(iid, out);
  // QueryInterface took a reference for the caller, so the creation's own is dropped. When the
  // interface is not supported, this is the last one and the filter goes away with it.
  filter->Release();
  return hr;
}

// The filter begins with the default behaviour; Create puts the environment's profile in its place
// afterwards. stream_ is bound to output_, which must therefore stay declared before it in the
// class.
SoftEncoderFilter::SoftEncoderFilter()
    : BaseFilter(CLSID_AtiVideoEncoder),
      input_(*this),
      output_(*this),
      settings_(DefaultSettings()),
      behaviour_(DefaultBehaviour()),
      stream_(output_) {
  settings_.omitPps = OmitPpsRequested() ? 1 : 0;
  ++liveFilters;
}

SoftEncoderFilter::~SoftEncoderFilter() { --liveFilters; }

// BaseFilter and both added interfaces each bring their own IUnknown. These three overrides send
// all of them to BaseFilter, so the filter has one identity and one reference count.
STDMETHODIMP SoftEncoderFilter::QueryInterface(REFIID iid, void** out) { return BaseFilter::QueryInterface(iid, out); }
STDMETHODIMP_(ULONG) SoftEncoderFilter::AddRef() { return BaseFilter::AddRef(); }
STDMETHODIMP_(ULONG) SoftEncoderFilter::Release() { return BaseFilter::Release(); }

HRESULT SoftEncoderFilter::QueryFilterInterface(REFIID iid, void** out) {
  if (iid == IID_ISpecifyPropertyPages) return dshow::ShareInterface<ISpecifyPropertyPages>(this, out);
  if (iid == IID_ISoftEncoderSettings) return dshow::ShareInterface<ISoftEncoderSettings>(this, out);
  return E_NOINTERFACE;
}

dshow::BasePin* SoftEncoderFilter::PinAt(int index) {
  if (index == 0) return &input_;
  return index == 1 ? &output_ : nullptr;
}

STDMETHODIMP SoftEncoderFilter::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  // The array passes to the caller, who frees it with CoTaskMemFree, as COM asks; hence the COM
  // allocator and not new.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->cElems = 1;
  pages->pElems[0] = CLSID_SoftEncoderPage;
  return S_OK;
}

SoftEncoderSettings SoftEncoderFilter::CurrentSettings() {
  CriticalSectionLock hold(settingsLock_.get());
  return settings_;
}

STDMETHODIMP SoftEncoderFilter::GetSettings(SoftEncoderSettings* settings) {
  if (settings == nullptr) return E_POINTER;
  *settings = CurrentSettings();
  return S_OK;
}

// The whole structure is replaced, omitPps included, so a caller changing one field should start
// from GetSettings. A refused structure leaves the settings and the write counter as they were.
STDMETHODIMP SoftEncoderFilter::SetSettings(const SoftEncoderSettings* settings) {
  if (settings == nullptr) return E_POINTER;
  if (!SettingsInRange(*settings)) return E_INVALIDARG;
  CriticalSectionLock hold(settingsLock_.get());
  settings_ = *settings;
  // Derived under the same lock as the copy, so no reader sees a gopChoice with another choice's
  // period: choice 1 gives 12 frames, whatever idrPeriod the caller sent.
  settings_.idrPeriod = IdrPeriodOfGopChoice(settings->gopChoice);
  ++settingsWrites_;
  return S_OK;
}

// The counts are read one after another without a common lock; while a stream runs they may belong
// to slightly different moments.
STDMETHODIMP SoftEncoderFilter::GetCounters(SoftEncoderCounters* counters) {
  if (counters == nullptr) return E_POINTER;
  counters->streamStarts = streamStarts_.load();
  counters->framesEncoded = stream_.picturesCoded();
  counters->idrFrames = stream_.idrPictures();
  counters->nalUnits = stream_.unitsSent();
  counters->settingsWrites = settingsWrites_.load();
  counters->samples = stream_.samplesSent();
  return S_OK;
}

SoftEncoderBehaviour SoftEncoderFilter::CurrentBehaviour() {
  CriticalSectionLock hold(settingsLock_.get());
  return behaviour_;
}

// Parsing and loading work on locals, outside the lock, so a failure keeps the old profile and its
// replay, and a slow file does not hold up readers. The two members then change together under the
// lock.
STDMETHODIMP SoftEncoderFilter::SetBehaviour(const wchar_t* profile) {
  SoftEncoderBehaviour parsed{};
  try {
    std::wstring problem;
    if (!ParseBehaviourProfile(profile, &parsed, &problem)) return RefuseProfile(kProfileRefusedBySettings, problem);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  std::shared_ptr<const ReplayScript> replay;
  const HRESULT loaded = LoadReplay(parsed, &replay);
  if (FAILED(loaded)) return loaded;
  CriticalSectionLock hold(settingsLock_.get());
  behaviour_ = parsed;
  replay_ = std::move(replay);
  return S_OK;
}

// The caller gets a share in the script, which stays alive for its stream even if SetBehaviour
// replaces replay_ meanwhile.
SoftEncoderBehaviour SoftEncoderFilter::CurrentBehaviour(std::shared_ptr<const ReplayScript>* replay) {
  CriticalSectionLock hold(settingsLock_.get());
  *replay = replay_;
  return behaviour_;
}

STDMETHODIMP SoftEncoderFilter::GetBehaviour(SoftEncoderBehaviour* behaviour) {
  if (behaviour == nullptr) return E_POINTER;
  *behaviour = CurrentBehaviour();
  return S_OK;
}

// The profile is read anew at each call, so a block-in set by SetBehaviour counts at once. With
// run and stop blocked, blockIn is 1 + 4 = 5, and kBlockStop (4) matches while kBlockPause (2)
// does not. CurrentBehaviour has released settingsLock_ before the sleep, so the settings stay
// reachable during the hang.
void SoftEncoderFilter::HangIfBlocked(uint32_t call) {
  if ((CurrentBehaviour().blockIn & call) != 0) Sleep(INFINITE);
}

STDMETHODIMP SoftEncoderFilter::Stop() {
  HangIfBlocked(kBlockStop);
  stream_.ReleaseStall(VFW_E_WRONG_STATE);
  return BaseFilter::Stop();
}

STDMETHODIMP SoftEncoderFilter::Pause() {
  HangIfBlocked(kBlockPause);
  return BaseFilter::Pause();
}

STDMETHODIMP SoftEncoderFilter::Run(REFERENCE_TIME start) {
  HangIfBlocked(kBlockRun);
  return BaseFilter::Run(start);
}

HRESULT SoftEncoderFilter::OnActive() {
  // Counted before the connection is checked, so a start with no input connected, which codes
  // nothing and succeeds, is included.
  ++streamStarts_;
  if (!input_.IsConnected()) return S_OK;
  // Settings and profile are each copied once here, and the stream is set up from the copies
  // without holding the lock.
  const SoftEncoderSettings s = CurrentSettings();
  const dshow::VideoSize size = input_.pictureSize();
  const PixelAspect aspect = PixelAspectOfClass(s.aspectClass, size.width, size.height);
  H264StreamConfig config;
  config.width = size.width;
  config.height = size.height;
  // Zero or a negative duration from the connection is passed on as 0.
  config.frameDuration100ns = input_.frameDuration() > 0 ? input_.frameDuration() : 0;
  config.sarNum = aspect.num;
  config.sarDen = aspect.den;
  config.idrPeriod = s.idrPeriod;
  config.bFrames = s.bFrames;
  std::shared_ptr<const ReplayScript> replay;
  const SoftEncoderBehaviour behaviour = CurrentBehaviour(&replay);
  config.slices = behaviour.slices;
  config.delimiters = behaviour.aud != 0;
  config.idrSei = behaviour.sei != 0;
  return stream_.Start(config, behaviour, s.omitPps != 0, std::move(replay), graph());
}

void SoftEncoderFilter::OnInactive() { stream_.Stopped(); }

}  // namespace soft_encoder
