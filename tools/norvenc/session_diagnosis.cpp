#include "tools/norvenc/session_diagnosis.h"

#include <windows.h>
#include <objbase.h>

#include "encoder_filter.h"
#include "tools/common/file_version.h"
#include "tools/common/wide_text.h"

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

// What to do about a missing encoder filter: register the software encoder
// filter when it sits beside the tool, or install the driver's.
std::string RegisterHint() {
  const std::string softEncoder = ProgramFolder() + "NorvaneSoftEncoder.dll";
  std::string hint;
  if (GetFileAttributesW(Utf8ToWide(softEncoder).c_str()) != INVALID_FILE_ATTRIBUTES)
    hint = "run `regsvr32 " + softEncoder + "` to register the software encoder filter, or ";
  return hint + "install the graphics driver that brings the \"ATI Video Encoder\"";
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

std::string DiagnoseFailedOpening(int width, int height, const std::vector<std::string>& logged) {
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
  for (const std::string& line : logged) text += "norvenc: norv.log says: " + line + "\n";
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  text += "norvenc: see norv.log in " + WideToUtf8(cwd) + " (LOG_LEVEL=VERBOSE in norv.cfg there logs more)\n";
  return text;
}
