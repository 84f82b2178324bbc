// ReleaseGraph on graphs filled with objects that note when they are
// released, and with a module that is really loaded.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/graph_handles.h"
#include "api/session.h"
#include "common/win_handles.h"
#include "graph/assemble_graph.h"
#include "stream/sample_grabber_cb.h"
#include "tests/graph/graph_test_session.h"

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

// ReleaseGraph only ever calls Release on the members, so an object with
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
    ASSERT_EQ(GetModuleHandleW(L"Framewell.dll"), nullptr) << "nothing else has a module of that name loaded";
  }

  // Every member set, as after a complete assembly; the recorders' one
  // reference each is the graph's.
  void FillAll() {
    GraphHandles& g = session.graph;
    g.sourceSettings = ComPtr<IPushSourceSettings>::Adopt(sourceSettings.As<IPushSourceSettings>());
    g.sourceFilter = ComPtr<IBaseFilter>::Adopt(sourceFilter.As<IBaseFilter>());
    g.grabberCallback.reset(new CSampleGrabberCB(&session.record, &session.faultedSamples));
    g.grabberFilter = ComPtr<IBaseFilter>::Adopt(grabberFilter.As<IBaseFilter>());
    g.sampleGrabber = ComPtr<ISampleGrabber>::Adopt(sampleGrabber.As<ISampleGrabber>());
    g.encoderFilter = ComPtr<IBaseFilter>::Adopt(encoderFilter.As<IBaseFilter>());
    g.mediaControl = ComPtr<IMediaControl>::Adopt(mediaControl.As<IMediaControl>());
    g.mediaEvent = ComPtr<IMediaEvent>::Adopt(mediaEvent.As<IMediaEvent>());
    g.graphBuilder = ComPtr<IGraphBuilder>::Adopt(graphBuilder.As<IGraphBuilder>());
    module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr);
    g.sourceModule.Reset(module);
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
  // Declared after the recorders, so that it goes before them.
  Session session;
};

}  // namespace

TEST_F(ReleaseGraphTest, ReleasesEveryMemberOnceInClosingOrderFreesTheModuleLastAndNullsAll) {
  FillAll();
  ReleaseGraph(session.graph);
  EXPECT_EQ(Names(), (std::vector<std::string>{"sourceSettings", "sourceFilter", "grabberFilter", "sampleGrabber",
                                               "encoderFilter", "mediaControl", "mediaEvent", "graphBuilder"}));
  for (const Released& r : log) EXPECT_TRUE(r.moduleStillLoaded) << r.name << " released after the module was freed";
  EXPECT_FALSE(IsLoaded(module));
  EXPECT_EQ(FieldsSet(&session.graph), "") << "every member is null";
  for (ReleaseRecorder* r : {&sourceSettings, &sourceFilter, &grabberFilter, &sampleGrabber, &encoderFilter,
                             &mediaControl, &mediaEvent, &graphBuilder}) {
    EXPECT_EQ(r->refs(), 0);
  }
}

TEST_F(ReleaseGraphTest, ASecondReleaseTouchesNothing) {
  FillAll();
  ReleaseGraph(session.graph);
  const size_t released = log.size();
  // Someone else loads the module again; a second FreeLibrary would take it away.
  ModuleHandle again(LoadLibraryW(ModulePath().c_str()));
  ASSERT_TRUE(again);
  ReleaseGraph(session.graph);
  EXPECT_EQ(log.size(), released);
  EXPECT_TRUE(IsLoaded(again.get()));
}

TEST_F(ReleaseGraphTest, AfterAFailedAssemblyOnlyWhatWasObtainedIsReleased) {
  // What the assembly leaves when the source module is missing.
  GraphHandles& g = session.graph;
  g.mediaControl = ComPtr<IMediaControl>::Adopt(mediaControl.As<IMediaControl>());
  g.mediaEvent = ComPtr<IMediaEvent>::Adopt(mediaEvent.As<IMediaEvent>());
  g.graphBuilder = ComPtr<IGraphBuilder>::Adopt(graphBuilder.As<IGraphBuilder>());
  ReleaseGraph(session.graph);
  EXPECT_EQ(Names(), (std::vector<std::string>{"mediaControl", "mediaEvent", "graphBuilder"}));
  EXPECT_EQ(FieldsSet(&session.graph), "");
}

// The session's own release is ReleaseGraph, in the same order (no graph
// builder here: the session would ask it for its filters).
TEST_F(ReleaseGraphTest, TheSessionGoingReleasesItsGraphInClosingOrder) {
  {
    Session ending;
    GraphHandles& g = ending.graph;
    g.sourceFilter = ComPtr<IBaseFilter>::Adopt(sourceFilter.As<IBaseFilter>());
    g.encoderFilter = ComPtr<IBaseFilter>::Adopt(encoderFilter.As<IBaseFilter>());
    g.mediaControl = ComPtr<IMediaControl>::Adopt(mediaControl.As<IMediaControl>());
    module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr);
    g.sourceModule.Reset(module);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"sourceFilter", "encoderFilter", "mediaControl"}));
  for (const Released& r : log) EXPECT_TRUE(r.moduleStillLoaded) << r.name << " released after the module was freed";
  EXPECT_FALSE(IsLoaded(module));
}
