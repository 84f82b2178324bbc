#include "tools/norvenc/session_diagnosis.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <memory>

#include "companions/encoder_filter.h"
#include "tools/norvenc/wide_text.h"

namespace {

// The class id as the registry writes it.
std::wstring EncoderClassText() {
  wchar_t text[40] = {};
  StringFromGUID2(CLSID_AtiVideoEncoder, text, 40);
  return text;
}

std::wstring ClassValue(const std::wstring& clsid, const wchar_t* subkey) {
  const std::wstring key = L"CLSID\\" + clsid + L"\\" + subkey;
  wchar_t value[MAX_PATH * 2] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  return value;
}

// What to run to register the software encoder filter that sits beside the
// tool, in Windows' words and in the build tree's.
std::string RegisterHint() {
  wchar_t exe[MAX_PATH] = {};
  std::wstring dir(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
  dir.resize(dir.find_last_of(L"\\/") + 1);
  return "run `regsvr32 " + WideToUtf8(dir) +
         "NorvaneSoftEncoder.dll` in this prefix to register the software encoder filter (from the project: "
         "`build/win/wine-run regsvr32 build/win/bin/NorvaneSoftEncoder.dll`; ./run build does it), or install the "
         "graphics driver that brings the \"ATI Video Encoder\"";
}

// A bare DLL name is found the way LoadLibrary would find it.
bool ServerExists(const std::wstring& path) {
  if (path.find_first_of(L"\\/:") == std::wstring::npos) {
    wchar_t found[MAX_PATH];
    return SearchPathW(nullptr, path.c_str(), nullptr, MAX_PATH, found, nullptr) != 0;
  }
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What COM finds for the encoder filter's class, as a sentence when that
// cannot work; empty when a server DLL is registered and present.
std::string EncoderFilterProblem() {
  std::wstring clsid = EncoderClassText();
  std::string via;
  // COM follows TreatAs redirections before it looks for the server.
  for (int hop = 0; hop < 4; ++hop) {
    const std::wstring treatAs = ClassValue(clsid, L"TreatAs");
    if (treatAs.empty() || treatAs == clsid) break;
    via += " (TreatAs " + WideToUtf8(treatAs) + ")";
    clsid = treatAs;
  }
  const std::wstring server = ClassValue(clsid, L"InprocServer32");
  if (server.empty()) return "the \"ATI Video Encoder\" class" + via + " is not registered";
  if (!ServerExists(server))
    return "the \"ATI Video Encoder\" class" + via + " points to " + WideToUtf8(server) + ", which does not exist";
  return {};
}

}  // namespace

std::string LastLoggedError(const std::wstring& logFile) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(_wfopen(logFile.c_str(), L"rb"), &std::fclose);
  if (!file) return {};
  std::string last;
  std::string line;
  for (int c = std::fgetc(file.get());; c = std::fgetc(file.get())) {
    if (c == '\n' || c == EOF) {
      const size_t at = line.find(" ERROR ");
      if (at != std::string::npos) {
        last = line.substr(at + 7);
        while (!last.empty() && (last.front() == ' ')) last.erase(0, 1);
        while (!last.empty() && (last.back() == '\r' || last.back() == ' ' || last.back() == '\0')) last.pop_back();
      }
      line.clear();
      if (c == EOF) break;
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  return last;
}

std::string DiagnoseFailedOpening(int width, int height) {
  std::string text;
  const std::string problem = EncoderFilterProblem();
  if (!problem.empty()) text += "norvenc: no encoder filter registered: " + problem + "; " + RegisterHint() + "\n";
  // The software encoder filter codes up to level 5.1 and refuses larger
  // pictures when the graph connects.
  const long long mbWidth = (width + 15) / 16;
  const long long mbHeight = (height + 15) / 16;
  if (mbWidth * mbHeight > 36864 || mbWidth > 543 || mbHeight > 543)
    text += "norvenc: " + std::to_string(width) + "x" + std::to_string(height) +
            " is larger than the software encoder filter codes (level 5.1: at most 36864 macroblocks, 8688 "
            "pixels a side, e.g. 4096x2304): scale it down first\n";
  wchar_t found[MAX_PATH];
  if (SearchPathW(nullptr, L"Framewell.dll", nullptr, MAX_PATH, found, nullptr) == 0)
    text += "norvenc: Framewell.dll (the source filter module) not found: it must sit beside Norvane.dll\n";
  const std::string logged = LastLoggedError(L"norv.log");
  if (!logged.empty()) text += "norvenc: the last error in norv.log: " + logged + "\n";
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  text += "norvenc: see norv.log in " + WideToUtf8(cwd) + " (LOG_LEVEL=VERBOSE in norv.cfg there logs more)\n";
  return text;
}
