// The machine of a module file on disk, read by path without loading it.
#pragma once

#include <string>

#include "tools/common/pe_image.h"

// The file at path (UTF-8); kUnreadable when it cannot be opened or read.
pe::ImageMachine ReadImageMachineOfFile(const std::string& path);
