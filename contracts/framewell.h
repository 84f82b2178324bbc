// What the push-source module Framewell.dll offers: a factory export that makes
// the push-source filter, and the filter's private interface that takes the
// session record's address.
#pragma once

#include <windows.h>
#include <unknwn.h>

// {2278BA16-B6D4-4FAB-90AB-C51256387FF6}
DEFINE_GUID(CLSID_NorvPushSource, 0x2278ba16, 0xb6d4, 0x4fab, 0x90, 0xab, 0xc5, 0x12, 0x56, 0x38, 0x7f, 0xf6);
// {C0F46F16-C673-4756-91EE-3CD44601841E}
DEFINE_GUID(IID_IPushSourceSettings, 0xc0f46f16, 0xc673, 0x4756, 0x91, 0xee, 0x3c, 0xd4, 0x46, 0x01, 0x84, 0x1e);

struct IPushSourceSettings : public IUnknown {
  // Hands the filter the library's session record; the record outlives the filter.
  virtual HRESULT STDMETHODCALLTYPE SetSession(void* session) = 0;
};

#define FRAMEWELL_MODULE_NAME L"Framewell.dll"
#define FRAMEWELL_FACTORY_EXPORT "DllGetClassObject_1"

// Stores a new push-source filter with one reference through out, or null.
typedef HRESULT(STDAPICALLTYPE* FramewellFactoryFn)(REFCLSID clsid, REFIID iid, void** out);
