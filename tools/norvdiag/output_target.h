// The --json file is checked before the run: a report that cannot be
// written should not cost the whole diagnosis first.
#pragma once

#include <string>

namespace norvdiag {

// False with error set when the file's folder does not exist, is not
// writable, or the path names a folder or a read-only file. Leaves no file
// behind.
bool CheckJsonTarget(const std::string& path, std::string& error);

}  // namespace norvdiag
