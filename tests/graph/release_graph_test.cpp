// ReleaseGraph on records filled with objects that note when they are
// released, and with a module that is really loaded.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/graph_handles.h"
#include "api/session_record.h"
#include "common/win_handles.h"
#include "graph/assemble_graph.h"
#include "stream/sample_grabber_cb.h"

namespace {

// A module that really unloads (Framewell.dll pins itself): a stand-in for it
// from the source-module tests, by its path from this program's folder.
constexpr wchar_t kModuleBelowProgram[] = L"graph-source-module\\null-filter\\Framewell.dll";

std::wstring ModulePath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + kModuleBelowProgram;
}

bool IsLoaded(HMODULE module) {
  wchar_t name[MAX_PATH];
  return module != nullptr && GetModuleFileNameW(module, name, MAX_PATH) != 0;
}

struct Released {
  std::string name;
  bool moduleStillLoaded;
};

// ReleaseGraph only ever calls Release on the fields, so an object with
// nothing but IUnknown can stand in for each interface.
class ReleaseRecorder : public IUnknown {
 public:
  ReleaseRecorder(const char* name, std::vector<Released>* log, const HMODULE* module)
      : name_(name), log_(log), module_(module) {}
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    log_->push_back(Released{name_, IsLoaded(*module_)});
    return static_cast<ULONG>(--refs_);
  }
  template <typename I>
  I* As() {
    return reinterpret_cast<I*>(static_cast<IUnknown*>(this));
  }
  LONG refs() const { return refs_; }

 private:
  std::string name_;
  std::vector<Released>* log_;
  const HMODULE* module_;
  LONG refs_ = 1;
};

class ReleaseGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    graphHandles = GraphHandles{};
    ASSERT_EQ(GetModuleHandleW(L"Framewell.dll"), nullptr) << "nothing else has a module of that name loaded";
  }
  void TearDown() override { graphHandles = GraphHandles{}; }

  // Every field set, as after a complete assembly.
  void FillAll() {
    GraphHandles& g = graphHandles;
    g.sourceSettings = sourceSettings.As<IPushSourceSettings>();
    g.sourceFilter = sourceFilter.As<IBaseFilter>();
    g.grabberCallback = new CSampleGrabberCB(&encoderSession);
    g.grabberFilter = grabberFilter.As<IBaseFilter>();
    g.sampleGrabber = sampleGrabber.As<ISampleGrabber>();
    g.encoderFilter = encoderFilter.As<IBaseFilter>();
    g.mediaControl = mediaControl.As<IMediaControl>();
    g.mediaEvent = mediaEvent.As<IMediaEvent>();
    g.graphBuilder = graphBuilder.As<IGraphBuilder>();
    module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr);
    g.sourceModule = module;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Released& r : log) names.push_back(r.name);
    return names;
  }

  std::vector<Released> log;
  HMODULE module = nullptr;
  ReleaseRecorder sourceSettings{"sourceSettings", &log, &module}, sourceFilter{"sourceFilter", &log, &module},
      grabberFilter{"grabberFilter", &log, &module}, sampleGrabber{"sampleGrabber", &log, &module},
      encoderFilter{"encoderFilter", &log, &module}, mediaControl{"mediaControl", &log, &module},
      mediaEvent{"mediaEvent", &log, &module}, graphBuilder{"graphBuilder", &log, &module};
};

}  // namespace

TEST_F(ReleaseGraphTest, ReleasesEveryFieldOnceInClosingOrderFreesTheModuleLastAndNullsAll) {
  FillAll();
  ReleaseGraph();
  EXPECT_EQ(Names(), (std::vector<std::string>{"sourceSettings", "sourceFilter", "grabberFilter", "sampleGrabber",
                                               "encoderFilter", "mediaControl", "mediaEvent", "graphBuilder"}));
  for (const Released& r : log) EXPECT_TRUE(r.moduleStillLoaded) << r.name << " released after the module was freed";
  EXPECT_FALSE(IsLoaded(module));
  const GraphHandles empty{};
  EXPECT_EQ(std::memcmp(&graphHandles, &empty, sizeof empty), 0) << "every field is null";
  for (ReleaseRecorder* r : {&sourceSettings, &sourceFilter, &grabberFilter, &sampleGrabber, &encoderFilter,
                             &mediaControl, &mediaEvent, &graphBuilder}) {
    EXPECT_EQ(r->refs(), 0);
  }
}

TEST_F(ReleaseGraphTest, ASecondReleaseTouchesNothing) {
  FillAll();
  ReleaseGraph();
  const size_t released = log.size();
  // Someone else loads the module again; a second FreeLibrary would take it away.
  ModuleHandle again(LoadLibraryW(ModulePath().c_str()));
  ASSERT_TRUE(again);
  ReleaseGraph();
  EXPECT_EQ(log.size(), released);
  EXPECT_TRUE(IsLoaded(again.get()));
}

TEST_F(ReleaseGraphTest, AfterAFailedAssemblyOnlyWhatWasObtainedIsReleased) {
  // What the assembly leaves when the source module is missing.
  GraphHandles& g = graphHandles;
  g.mediaControl = mediaControl.As<IMediaControl>();
  g.mediaEvent = mediaEvent.As<IMediaEvent>();
  g.graphBuilder = graphBuilder.As<IGraphBuilder>();
  ReleaseGraph();
  EXPECT_EQ(Names(), (std::vector<std::string>{"mediaControl", "mediaEvent", "graphBuilder"}));
  const GraphHandles empty{};
  EXPECT_EQ(std::memcmp(&graphHandles, &empty, sizeof empty), 0);
}
