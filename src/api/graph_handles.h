// The session's filter graph: its interfaces, the Sample Grabber's callback
// and the source module, filled by graph assembly; and the thread they were
// made on when the host's thread is not in the apartment the encoder asks
// for. Released, on that thread, when the session goes (ReleaseGraph).
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <memory>

#include "common/com_ptr.h"
#include "common/win_handles.h"
#include "framewell.h"
#include "graph/graph_thread.h"
#include "stream/sample_grabber_cb.h"

// Declared so that they go in closing order, the last declared first: the
// interfaces, then the callback (not reference counted: with the graph gone
// nothing calls it), then the module whose code the source filter ran.
struct GraphObjects {
  ModuleHandle sourceModule;
  std::unique_ptr<CSampleGrabberCB> grabberCallback;
  ComPtr<IGraphBuilder> graphBuilder;
  ComPtr<IMediaEvent> mediaEvent;
  ComPtr<IMediaControl> mediaControl;
  ComPtr<IBaseFilter> encoderFilter;
  ComPtr<ISampleGrabber> sampleGrabber;
  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<IBaseFilter> sourceFilter;
  ComPtr<IPushSourceSettings> sourceSettings;
};

struct GraphHandles : GraphObjects {
  GraphHandles() = default;
  GraphHandles(const GraphHandles&) = delete;
  GraphHandles& operator=(const GraphHandles&) = delete;
  ~GraphHandles();

  // Where the objects were made, when not on the opening's thread; it lives
  // until they are released.
  GraphThread thread;
};
