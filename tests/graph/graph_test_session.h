// What the graph tests share: a session prepared the way session opening
// prepares it before AssembleGraph, each test's own log, and readable views
// of the graph that an assembly left in a session.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <memory>
#include <string>
#include <vector>

#include "api/session.h"
#include "norvane.h"
#include "tests/props/frame_watchdog.h"

// 176 x 144, 1/25 s, square pixels, 8 Mbit/s, GOP 12, no B-frames, no flags.
EncoderParams SmallTestParams();

// Before AssembleGraph: COM on this thread, a session with a record of its
// own holding the settings and derived values, graph, processId, the
// channel's names, section and events, as session opening leaves them; the
// log in a file of the test's own. After: the session goes (whatever the
// assembly obtained is released, the channel closed), then COM.
class AssemblyTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Session& session() const { return *session_; }
  GraphHandles& graph() const;

  // "set item" lines in this test's log.
  int SetItemLineCount() const;
  size_t LogLineCount() const;

  std::unique_ptr<Session> session_;
};

// The names of the graph's members that are not null, in this order,
// separated by spaces; none for no graph.
std::string FieldsSet(const GraphHandles* graph);
// The default session's graph, or null when it holds none.
const GraphHandles* DefaultGraph();
constexpr char kAllFields[] =
    "graphBuilder mediaControl mediaEvent sourceFilter sourceSettings grabberFilter sampleGrabber grabberCallback "
    "encoderFilter sourceModule";

// The names under which the graph holds its filters, in enumeration order.
std::vector<std::wstring> FilterNames(IGraphBuilder* graph);
// The filter the graph holds under that name, or null (not referenced).
IBaseFilter* FilterNamed(IGraphBuilder* graph, const wchar_t* name);
// The object's IUnknown identity (not referenced).
IUnknown* IdentityOf(IUnknown* object);

// The pin of `down` that up's first output pin is connected to belongs to
// `down`, and is its first input pin.
testing::AssertionResult OutputFeeds(IBaseFilter* up, IBaseFilter* down);
// No pin of the filter is connected.
testing::AssertionResult NoPinConnected(IBaseFilter* filter);

// Sets HKCR\CLSID\{class}\TreatAs to a class nobody registered, so that
// creating the class fails as if it were not registered; restores on exit.
// Machine-wide: for isolated tests only.
class ScopedMissingClass {
 public:
  explicit ScopedMissingClass(REFCLSID clsid);
  ~ScopedMissingClass();
  ScopedMissingClass(const ScopedMissingClass&) = delete;
  ScopedMissingClass& operator=(const ScopedMissingClass&) = delete;
  // Removes a TreatAs of ours that a crashed run left behind.
  static void RemoveLeftover(REFCLSID clsid);

 private:
  std::wstring key_;
  bool created_ = false;
};
