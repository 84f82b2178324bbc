// The machine of a module file on disk, read by path without loading it.
#pragma once

#include <string>

#include "common/pe/pe_image.h"

// kMissing when no file is at path, kUnreadable when it cannot be opened or
// read.
pe::ImageMachine ReadImageMachineOfFile(const std::wstring& path);
