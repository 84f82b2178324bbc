// Every shipped binary carries the project's one version in its version
// resource, as numbers and as the text Windows shows; the host header names
// the same version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norvane.h"

namespace {

// Reads the version resources of binaries lying beside the test program and compares them with the
// version macros. The folder comes from the program's own path, so the working directory does not
// matter, but the binaries must already be there. One test holds Norvane.dll against the NORVANE_
// macros; the other runs once for each listed binary against the NORV_ ones.
std::wstring BinaryFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  // The + 1 keeps the separator, so a file name can be appended directly.
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The numbers of a file's version resource; all zero when it has none.
VS_FIXEDFILEINFO FixedInfo(const std::wstring& file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<BYTE> info(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, info.data()) ||
      !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
    return VS_FIXEDFILEINFO{};
  }
  // fixed points into info, which ends with this call, so the structure is returned by value.
  return *fixed;
}

TEST(HostHeader, NamesTheLibrarysVersion) {
  const VS_FIXEDFILEINFO fixed = FixedInfo(BinaryFolder() + L"Norvane.dll");
  // This is the fixed signature of VS_FIXEDFILEINFO; the zeroed result of a failed read stops
  // here, before its zeros are compared as a version.
  ASSERT_EQ(fixed.dwSignature, 0xFEEF04BDu) << "Norvane.dll has no version resource";
  // Each DWORD packs two 16-bit parts: 1.2.3 has 0x00010002 in MS and 3 in the high word of LS.
  EXPECT_EQ(HIWORD(fixed.dwFileVersionMS), NORVANE_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed.dwFileVersionMS), NORVANE_VERSION_MINOR);
  EXPECT_EQ(HIWORD(fixed.dwFileVersionLS), NORVANE_VERSION_PATCH);
}

class VersionResource : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(VersionResource, IsTheProjectVersion) {
  const std::wstring file = BinaryFolder() + GetParam();
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), NORV_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), NORV_VERSION_MINOR);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), NORV_VERSION_PATCH);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);

  wchar_t* text = nullptr;
  // The block name is language 0409, US English, with code page 04B0, Unicode; strings stored
  // under another pair are not found.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<void**>(&text),
                             &length));
  EXPECT_STREQ(text, NORV_VERSION_TEXT);
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                             reinterpret_cast<void**>(&text), &length));
  // Catches a binary that was given another one's resource.
  EXPECT_STREQ(text, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shipped, VersionResource,
                         ::testing::Values(L"Norvane.dll", L"Pellmark.dll", L"Framewell.dll", L"NorvaneSoftEncoder.dll",
                                           L"norvenc.exe", L"norvdiag.exe"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so the dot goes: "norvenc.exe" becomes "norvenc_exe".
                           std::string name;
                           for (const wchar_t* c = info.param; *c && *c != L'.'; ++c) name += static_cast<char>(*c);
                           return name + (wcsstr(info.param, L".exe") ? "_exe" : "_dll");
                         });

}  // namespace
