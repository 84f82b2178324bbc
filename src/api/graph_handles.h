// The filter graph's interfaces and the source module's handle. Filled by graph
// assembly, released (and nulled) by session closing.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include "framewell.h"

class CSampleGrabberCB;

struct GraphHandles {
  IGraphBuilder* graphBuilder;
  IMediaControl* mediaControl;
  IMediaEvent* mediaEvent;
  IBaseFilter* sourceFilter;
  IPushSourceSettings* sourceSettings;
  IBaseFilter* grabberFilter;
  ISampleGrabber* sampleGrabber;
  CSampleGrabberCB* grabberCallback;
  IBaseFilter* encoderFilter;
  HMODULE sourceModule;
};
static_assert(sizeof(GraphHandles) == 40, "ten 32-bit fields");

extern GraphHandles graphHandles;
