#include "tools/norvdiag/shell/system_probe.h"

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <type_traits>

#include "bridge_protocol.h"
#include "common/pe/pe_image_file.h"
#include "tools/common/file_version.h"
#include "tools/common/norvane_library.h"
#include "tools/common/wide_text.h"

namespace norvdiag {

namespace {

constexpr wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The device class of display adapters, with one driver key per adapter.
constexpr wchar_t kDisplayClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
// EnumDisplayDevices names each adapter's key by its kernel path.
constexpr wchar_t kMachinePrefix[] = L"\\Registry\\Machine\\";

std::string OrUnknown(std::string text) { return text.empty() ? kUnknown : text; }

// A string value; one stored as REG_EXPAND_SZ comes expanded.
std::string RegistryText(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t text[512] = {};
  DWORD size = sizeof text - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return {};
  return WideToUtf8(text);
}

void GatherWindows(SystemFacts& f) {
  // GetVersionEx answers what the program's manifest lets it see;
  // RtlGetVersion answers the truth.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineVersionFn = const char*(__cdecl*)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  auto rtlGetVersion =
      reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (rtlGetVersion && rtlGetVersion(&info) == 0) {
    f.windowsVersion = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion);
    f.windowsBuild = info.dwBuildNumber;
  } else {
    f.windowsVersion = kUnknown;
  }
  // Windows 10 and later name their release (22H2), earlier ones their service pack.
  std::string product = RegistryText(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"ProductName");
  std::string release = RegistryText(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"DisplayVersion");
  if (release.empty()) release = RegistryText(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CSDVersion");
  if (!product.empty() && !release.empty()) product += " " + release;
  f.windowsProduct = OrUnknown(product);
  auto wineVersion =
      reinterpret_cast<WineVersionFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "wine_get_version")));
  if (wineVersion) f.wineVersion = wineVersion();
}

// The display class's driver key whose description is the adapter's name:
// where the driver's version and date live when the adapter's own key does
// not repeat them.
std::wstring DisplayClassKeyOf(const wchar_t* adapterName) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDisplayClassKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) return {};
  const std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)> classes(opened, &RegCloseKey);
  wchar_t sub[64];
  for (DWORD i = 0;; ++i) {
    DWORD length = 64;
    if (RegEnumKeyExW(classes.get(), i, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return {};
    const std::wstring key = std::wstring(kDisplayClassKey) + L"\\" + sub;
    if (RegistryText(HKEY_LOCAL_MACHINE, key, L"DriverDesc") == WideToUtf8(adapterName)) return key;
  }
}

void GatherAdapters(SystemFacts& f) {
  for (DWORD i = 0;; ++i) {
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(nullptr, i, &device, 0)) break;
    AdapterFacts a;
    a.name = OrUnknown(WideToUtf8(device.DeviceString));
    a.deviceId = OrUnknown(WideToUtf8(device.DeviceID));
    a.primary = (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
    std::wstring key = device.DeviceKey;
    const size_t prefix = wcslen(kMachinePrefix);
    if (_wcsnicmp(key.c_str(), kMachinePrefix, prefix) == 0) key.erase(0, prefix);
    std::string version = key.empty() ? "" : RegistryText(HKEY_LOCAL_MACHINE, key, L"DriverVersion");
    std::string date = key.empty() ? "" : RegistryText(HKEY_LOCAL_MACHINE, key, L"DriverDate");
    if (version.empty()) {
      const std::wstring classKey = DisplayClassKeyOf(device.DeviceString);
      if (!classKey.empty()) {
        version = RegistryText(HKEY_LOCAL_MACHINE, classKey, L"DriverVersion");
        date = RegistryText(HKEY_LOCAL_MACHINE, classKey, L"DriverDate");
      }
    }
    a.driverVersion = OrUnknown(version);
    a.driverDate = OrUnknown(date);
    f.adapters.push_back(a);
  }
}

void GatherTime(SystemFacts& f) {
  const std::time_t now = std::time(nullptr);
  char text[64];
  std::tm utc = {};
  std::tm local = {};
  gmtime_s(&utc, &now);
  localtime_s(&local, &now);
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  f.timeUtc = text;
  // The offset from the two broken-down times, since %z is not portable here.
  std::tm utcAsLocal = utc;
  utcAsLocal.tm_isdst = local.tm_isdst;
  const long offset = static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utcAsLocal)));
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char zone[16];
  std::snprintf(zone, sizeof zone, " %c%02ld:%02ld", offset < 0 ? '-' : '+', labs(offset) / 3600,
                labs(offset) % 3600 / 60);
  f.timeLocal = std::string(text) + zone;
}

// Where LoadLibrary would find name; empty when nowhere.
std::string Searched(const std::string& name) {
  wchar_t found[MAX_PATH];
  if (SearchPathW(nullptr, Utf8ToWide(name).c_str(), nullptr, MAX_PATH, found, nullptr) == 0) return {};
  return WideToUtf8(found);
}

ModuleFacts ModuleAt(const std::string& name, const std::string& path) {
  ModuleFacts m;
  m.name = name;
  const FileVersion v = ReadFileVersion(path);
  m.found = v.found;
  m.path = v.path;
  m.fileVersion = OrUnknown(v.fileVersion);
  m.company = OrUnknown(v.company);
  return m;
}

BridgeFile BridgeFileAt(const std::string& name, const std::string& path) {
  BridgeFile f;
  f.name = name;
  const FileVersion v = ReadFileVersion(path);
  f.found = v.found;
  f.path = v.path;
  f.fileVersion = OrUnknown(v.fileVersion);
  f.company = OrUnknown(v.company);
  if (f.found) f.image = ReadImageMachineOfFile(Utf8ToWide(f.path));
  return f;
}

std::string ArchitectureName(WORD architecture) {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return pe::MachineName(pe::kMachineI386);
    case PROCESSOR_ARCHITECTURE_AMD64:
      return pe::MachineName(pe::kMachineAmd64);
    case PROCESSOR_ARCHITECTURE_IA64:
      return pe::MachineName(pe::kMachineIa64);
    case PROCESSOR_ARCHITECTURE_ARM:
      return pe::MachineName(pe::kMachineArmNt);
    case 12:  // PROCESSOR_ARCHITECTURE_ARM64
      return pe::MachineName(pe::kMachineArm64);
    default:
      return kUnknown;
  }
}

bool Is64BitMachine(const std::string& machine) {
  return machine == pe::MachineName(pe::kMachineAmd64) || machine == pe::MachineName(pe::kMachineArm64) ||
         machine == pe::MachineName(pe::kMachineIa64);
}

// Whether this Windows runs 64-bit programs: IsWow64Process2 (Windows 10
// 1511 and later) names the native machine; before it, IsWow64Process says
// whether this 32-bit process runs under WoW64 and GetNativeSystemInfo
// names the processor Windows runs on.
void GatherWindowsWidth(BridgeFacts& b) {
  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  auto isWow64Process2 =
      reinterpret_cast<IsWow64Process2Fn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "IsWow64Process2")));
  USHORT processMachine = 0, nativeMachine = 0;
  if (isWow64Process2 && isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine)) {
    b.detectedBy = "IsWow64Process2";
    b.wow64 = processMachine != IMAGE_FILE_MACHINE_UNKNOWN;
    b.nativeMachine = pe::MachineName(nativeMachine);
    b.windows64 = Is64BitMachine(b.nativeMachine);
    return;
  }
  auto isWow64Process =
      reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "IsWow64Process")));
  BOOL wow64 = FALSE;
  if (isWow64Process && isWow64Process(GetCurrentProcess(), &wow64)) {
    b.detectedBy = "IsWow64Process and GetNativeSystemInfo";
  } else {
    wow64 = FALSE;
    b.detectedBy = "GetNativeSystemInfo";
  }
  SYSTEM_INFO info = {};
  GetNativeSystemInfo(&info);
  b.wow64 = wow64 != FALSE;
  b.nativeMachine = ArchitectureName(info.wProcessorArchitecture);
  // A 32-bit process under WoW64 is on a 64-bit Windows whatever the processor is called.
  b.windows64 = b.wow64 || Is64BitMachine(b.nativeMachine);
}

bool IsSoftwareEncoder(const std::string& path) {
  const FileVersion v = ReadFileVersion(path);
  return v.found && _stricmp(v.originalName.c_str(), "NorvaneSoftEncoder.dll") == 0;
}

}  // namespace

void GatherSystemFacts(SystemFacts& f) {
  f.toolVersion = OrUnknown(ReadFileVersion(ModulePath(nullptr)).fileVersion);
  GatherTime(f);
  GatherWindows(f);
  GatherAdapters(f);
}

void GatherModuleFacts(const FilterFacts& filter, InstallFacts& install) {
  install.modules.clear();
  install.modules.push_back(ModuleAt("norvdiag.exe", ModulePath(nullptr)));
  // Norvane.dll loads its companions from its own folder.
  const std::string companions = NorvaneLibraryFolder();
  std::string library = FindNorvaneLibrary();
  if (library.empty()) library = companions + "Norvane.dll";
  install.modules.push_back(ModuleAt("Norvane.dll", library));
  install.modules.push_back(ModuleAt("Pellmark.dll", companions + "Pellmark.dll"));
  install.modules.push_back(ModuleAt("Framewell.dll", companions + "Framewell.dll"));
  if (filter.inprocServer.empty()) return;
  // A bare server name is found the way COM's LoadLibrary finds it.
  const bool bare = filter.inprocServer.find_first_of("\\/:") == std::string::npos;
  const std::string server = bare ? Searched(filter.inprocServer) : filter.inprocServer;
  const std::string name =
      "encoder filter (" + filter.inprocServer.substr(filter.inprocServer.find_last_of("\\/") + 1) + ")";
  if (server.empty()) {
    ModuleFacts missing;
    missing.name = name;
    missing.path = filter.inprocServer;
    missing.fileVersion = missing.company = kUnknown;
    install.modules.push_back(missing);
    return;
  }
  install.modules.push_back(ModuleAt(name, server));
  install.softwareEncoder = IsSoftwareEncoder(server);
}

void GatherBridgeFacts(BridgeFacts& bridge) {
  bridge = BridgeFacts{};
  GatherWindowsWidth(bridge);
  // Beside the 32-bit Norvane.dll used here: the helper, and the 64-bit
  // side in x64, which finds the helper one folder above itself.
  bridge.folder = NorvaneLibraryFolder();
  const std::string x64 = bridge.folder + "x64\\";
  bridge.library = BridgeFileAt("x64\\Norvane.dll", x64 + "Norvane.dll");
  bridge.logging = BridgeFileAt("x64\\Pellmark.dll", x64 + "Pellmark.dll");
  bridge.norvenc = BridgeFileAt("x64\\norvenc.exe", x64 + "norvenc.exe");
  const std::string helper = WideToUtf8(bridge::kHelperFileName);
  bridge.helper = BridgeFileAt(helper, bridge.folder + helper);
}

void ProbeLibrary(InstallFacts& install) {
  NorvaneLibrary library;
  std::string error;
  if (!library.Load(error)) return;
  install.probed = true;
  install.probeResult = library.IsOk();
}

std::string VersionText() {
  std::string text = "norvdiag " + OrUnknown(ReadFileVersion(ModulePath(nullptr)).fileVersion) +
                     ", the Norvane encoder filter diagnosis\n";
  NorvaneLibrary library;
  std::string error;
  if (!library.Load(error)) return text + "Norvane.dll: not loaded: " + error + "\n";
  const FileVersion v = library.version();
  return text + "Norvane.dll " + OrUnknown(v.fileVersion) + " (" + OrUnknown(v.company) + "), " + v.path + "\n";
}

}  // namespace norvdiag
