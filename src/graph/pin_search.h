// Finding free pins and connecting filters through the graph builder.
#pragma once

#include <windows.h>
#include <dshow.h>

// The first pin of filter with the given direction that is not connected; on
// S_OK *pin holds it with one reference. E_FAIL when there is none, the error
// of EnumPins when the pins cannot be listed; *pin is null on every failure.
HRESULT FindFreePin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);

// Connects outPin directly to the first free input pin of downstream, with no
// filter between them; VFW_E_CANNOT_CONNECT when the two pins refuse each other.
HRESULT ConnectPinToFilter(IGraphBuilder* builder, IPin* outPin, IBaseFilter* downstream);

// Connects the first free output pin of upstream to the first free input pin of downstream.
HRESULT ConnectFilterPair(IGraphBuilder* builder, IBaseFilter* upstream, IBaseFilter* downstream);
