#pragma once
// Test support for the executable's path: put the program elsewhere, or stand for a system whose
// /proc cannot be read.
#include <string>

#include "platform/core/scopedrestore.h"
#include "platform/system/files.h"

namespace chorvane {

// Makes ExecutablePath read the symbolic link at linkPath instead of /proc/self/exe until
// ResetExecutableLinkForTesting; ReplaceExecutableLink is the way to use it.
void SetExecutableLinkForTesting(const std::string& linkPath);
void ResetExecutableLinkForTesting();

// ExecutablePath reads the link at linkPath while the guard lives.
[[nodiscard]] inline TScopedRestore ReplaceExecutableLink(const std::string& linkPath) {
  SetExecutableLinkForTesting(linkPath);
  return TScopedRestore(&ResetExecutableLinkForTesting);
}

}  // namespace chorvane
