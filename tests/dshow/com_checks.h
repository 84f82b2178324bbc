// COM checks in the manner of Wine's conformance tests.
#pragma once

#include <gtest/gtest.h>
#include <unknwn.h>

// AddRef then Release: the count the object holds now.
inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// QueryInterface answers S_OK with a pointer, or E_NOINTERFACE with null.
inline ::testing::AssertionResult AnswersInterface(IUnknown* object, REFIID iid, bool supported) {
  IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
  HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&out));
  if (SUCCEEDED(hr) && out != nullptr) out->Release();
  if (supported && hr == S_OK && out != nullptr) return ::testing::AssertionSuccess();
  if (!supported && hr == E_NOINTERFACE && out == nullptr) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "QueryInterface answered 0x" << std::hex << hr << " with "
                                       << (out ? "a pointer" : "null");
}

// The object's IUnknown identity (not referenced).
inline IUnknown* Identity(IUnknown* object) {
  IUnknown* unknown = nullptr;
  if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)))) return nullptr;
  unknown->Release();
  return unknown;
}
