// The files of --json and --record are checked before the run: a report or
// recording that cannot be written should not cost the whole diagnosis first.
#pragma once

#include <string>

namespace norvdiag {

// False with error set when the file's folder does not exist, is not
// writable, or the path names a folder or a read-only file; `option` names
// it in the error ("--json"). Leaves no file behind.
bool CheckOutputTarget(const char* option, const std::string& path, std::string& error);

}  // namespace norvdiag
