// COM checks in the manner of Wine's conformance tests.
#pragma once

#include <gtest/gtest.h>
#include <unknwn.h>

// AddRef then Release: the count the object holds now.
inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// QueryInterface answers S_OK with a pointer that holds exactly one new
// reference, or E_NOINTERFACE with null and the count unchanged.
inline ::testing::AssertionResult AnswersInterface(IUnknown* object, REFIID iid, bool supported) {
  const ULONG before = RefCount(object);
  IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
  HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&out));
  const ULONG during = RefCount(object);
  if (SUCCEEDED(hr) && out != nullptr) out->Release();
  const ULONG after = RefCount(object);
  const bool answered = supported ? hr == S_OK && out != nullptr : hr == E_NOINTERFACE && out == nullptr;
  const ULONG expected = before + (answered && supported ? 1 : 0);
  if (answered && during == expected && after == before) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "QueryInterface answered 0x" << std::hex << hr << " with "
                                       << (out ? "a pointer" : "null") << std::dec << ", the count went from " << before
                                       << " to " << during << " and back to " << after;
}

// The object's IUnknown identity (not referenced).
inline IUnknown* Identity(IUnknown* object) {
  IUnknown* unknown = nullptr;
  if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)))) return nullptr;
  unknown->Release();
  return unknown;
}
