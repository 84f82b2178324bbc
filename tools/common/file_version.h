// The version resource of a module file, read by path without loading it.
#pragma once

#include <string>

struct FileVersion {
  bool found = false;        // the file exists
  bool hasResource = false;  // it carries a version resource
  std::string path;          // the full path, UTF-8
  std::string fileVersion;   // "1.0.0.0" from the fixed part; empty without a resource
  std::string company;       // CompanyName; empty when absent
  std::string description;   // FileDescription; empty when absent
  std::string originalName;  // OriginalFilename; empty when absent
};

// Reads the version resource of the file at path (UTF-8).
FileVersion ReadFileVersion(const std::string& path);

// The full path of a module loaded in this process (null: the program itself).
std::string ModulePath(void* module);

// The folder of the running program, with its trailing separator.
std::string ProgramFolder();
