// Companion modules missing or broken, each in a folder of its own beside a
// host program: the library answers with its codes and never takes the host
// down, holds nothing afterwards, and works again once the module is fixed.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

using Results = std::map<std::string, long long>;

struct Placed {
  std::string source;  // path of a built file
  std::string as;      // its name in the scenario's folder
};

// Puts the host and the given modules in an empty folder and runs the host
// there; a working Framewell.dll path makes it encode again afterwards.
Results RunScenario(const std::string& folder, const std::vector<Placed>& files, const std::string& fixWith) {
  CreateDirectoryA(folder.c_str(), nullptr);
  for (const char* stale : {"Framewell.dll", "Pellmark.dll", "Norvane.dll", "result.txt", "norv.log"}) {
    DeleteFileA((folder + "\\" + stale).c_str());
  }
  EXPECT_TRUE(CopyFileA((FakesFolder() + "\\module_host.exe").c_str(), (folder + "\\module_host.exe").c_str(), FALSE));
  for (const Placed& f : files)
    EXPECT_TRUE(CopyFileA(f.source.c_str(), (folder + "\\" + f.as).c_str(), FALSE)) << f.source;
  std::string command = "\"" + folder + "\\module_host.exe\"";
  if (!fixWith.empty()) command += " \"" + fixWith + "\"";
  EXPECT_EQ(RunProgram(command, folder), 0) << "the host must end normally";
  Results results;
  std::string text = ReadTextFile(folder + "\\result.txt");
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    size_t equals = line.find('=');
    if (equals != std::string::npos) results[line.substr(0, equals)] = std::stoll(line.substr(equals + 1));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return results;
}

std::string Built(const std::string& name) { return ProgramFolder() + "\\" + name; }
std::string Fake(const std::string& folder, const std::string& name) {
  return FakesFolder() + "\\" + folder + "\\" + name;
}

}  // namespace

TEST(CompanionModules, ABrokenPushSourceModuleFailsTheOpeningUntilItIsReplaced) {
  const struct {
    const char* name;
    const char* fake;   // folder of the fake Framewell.dll, or null for none at all
    const char* error;  // the line each failed opening logs
  } cases[] = {
      {"absent", nullptr,
       "NORVInit failed: Framewell.dll is neither beside Norvane.dll nor in the application's or the system folder, "
       "the system error: 126"},
      {"not_a_module", "not_a_module",
       "NORVInit failed: Framewell.dll beside Norvane.dll cannot be loaded, the system error: 193"},
      {"no_factory", "no_factory",
       "NORVInit failed: Framewell.dll has no export DllGetClassObject_1, the system error: 127"},
      {"no_filter", "no_filter", "NORVInit failed: Framewell.dll made no push-source filter, the error: 0x8007000E"},
      {"no_settings", "no_settings",
       "NORVInit failed: the push-source filter gives no settings interface, the error: 0x80004002"},
  };
  // A file of the module's name that is no module at all.
  const std::string notAModule = CurrentFolder() + "\\not_a_module.txt";
  {
    std::ofstream text(notAModule, std::ios::binary | std::ios::trunc);
    text << "not a module";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Placed> files{{Built("Norvane.dll"), "Norvane.dll"}, {Built("Pellmark.dll"), "Pellmark.dll"}};
    if (c.fake != nullptr) {
      const bool text = std::string(c.fake) == "not_a_module";
      files.push_back({text ? notAModule : Fake(c.fake, "Framewell.dll"), "Framewell.dll"});
    }
    const std::string folder = CurrentFolder() + "\\" + c.name;
    Results r = RunScenario(folder, files, Built("Framewell.dll"));

    EXPECT_EQ(r["load_error"], 0);
    EXPECT_EQ(r["init1"], 1);
    EXPECT_EQ(r["close1"], 0);
    EXPECT_EQ(r["init1_again"], 1);
    EXPECT_EQ(r["close1_again"], 0);
    // The second opening made one filter graph before the module failed it.
    EXPECT_LE(r["handles_after"], r["handles_before"] + r["platform_handles_per_graph"]);
    EXPECT_LE(r["threads_after"], r["threads_before"]);
    std::vector<LogEntry> log = ReadLogFile(folder + "\\norv.log");
    // Each failed opening logs its cause once; closing it logs its two lines.
    std::vector<std::string> lines;
    for (const LogEntry& e : log) lines.push_back(e.level + " " + e.text);
    const std::vector<std::string> failedTwice{"ERROR " + std::string(c.error), "DEBUG Entry of NORVClose",
                                               "DEBUG Exit of NORVClose",       "ERROR " + std::string(c.error),
                                               "DEBUG Entry of NORVClose",      "DEBUG Exit of NORVClose"};
    ASSERT_GE(lines.size(), failedTwice.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + failedTwice.size()), failedTwice);
    for (size_t i = failedTwice.size(); i < lines.size(); ++i) EXPECT_NE(log[i].level, "ERROR") << log[i].text;

    // With the real module in place the same process encodes again.
    EXPECT_EQ(r["copied"], 1);
    EXPECT_EQ(r["init2"], 0);
    EXPECT_EQ(r["delivered"], 8);
    EXPECT_EQ(r["close2"], 0);
    EXPECT_TRUE(DecodesBitExact(ReadBinaryFile(folder + "\\stream.h264"), ReadBinaryFile(folder + "\\input.yuv"),
                                std::string(c.name) + "/decoded"));
  }
}

// A host that keeps the library and its companions in a plugin folder and
// loads it by full path: its import of Pellmark.dll and its Framewell.dll are
// found beside it, and a broken Framewell.dll in the host's own (and current)
// folder is not taken.
TEST(CompanionModules, InAPluginFolderTheModulesBesideTheLibraryAreTaken) {
  const std::string folder = CurrentFolder() + "\\plugin_host";
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA((folder + "\\plugins").c_str(), nullptr);
  const std::string library = folder + "\\plugins\\Norvane.dll";
  SetEnvironmentVariableA("NORV_HOST_LIBRARY", library.c_str());
  Results r = RunScenario(folder,
                          {{Built("Norvane.dll"), "plugins\\Norvane.dll"},
                           {Built("Pellmark.dll"), "plugins\\Pellmark.dll"},
                           {Built("Framewell.dll"), "plugins\\Framewell.dll"},
                           {Fake("no_factory", "Framewell.dll"), "Framewell.dll"}},
                          "");
  SetEnvironmentVariableA("NORV_HOST_LIBRARY", nullptr);
  EXPECT_EQ(r["load_error"], 0);
  EXPECT_EQ(r["init1"], 0) << "the broken module of the host's folder was taken";
  EXPECT_EQ(r["close1"], 0);
  EXPECT_EQ(r["init1_again"], 0);
  EXPECT_EQ(r["close1_again"], 0);
}

// The logging module is an import: without it Norvane.dll does not load, and
// the host learns why. (A Pellmark.dll that lacks one of the functions cannot
// be tried here: Wine loads the library anyway and binds a stub that aborts
// the process when called, where Windows fails the load with
// ERROR_PROC_NOT_FOUND.)
TEST(CompanionModules, WithoutTheLoggingModuleTheLibraryDoesNotLoad) {
  Results r = RunScenario(CurrentFolder() + "\\no_pellmark",
                          {{Built("Norvane.dll"), "Norvane.dll"}, {Built("Framewell.dll"), "Framewell.dll"}}, "");
  EXPECT_EQ(r["load_error"], ERROR_MOD_NOT_FOUND);
  EXPECT_LE(r["handles_after"], r["handles_before"]);
}
