#pragma once
// Test support for the desktop's "open" action: a stand-in that sees the paths instead.
#include <functional>
#include <string>

#include "platform/controls/shellopen.h"
#include "platform/core/scopedrestore.h"

namespace chorvane {

// Replaces the desktop by a call of hook until ResetShellOpenForTesting; ReplaceShellOpen is the
// way to use it.
void SetShellOpenForTesting(std::function<bool(const std::string& path)> hook);
void ResetShellOpenForTesting();

// ShellOpen calls hook instead of the desktop while the guard lives.
[[nodiscard]] inline TScopedRestore ReplaceShellOpen(
    std::function<bool(const std::string& path)> hook) {
  SetShellOpenForTesting(std::move(hook));
  return TScopedRestore(&ResetShellOpenForTesting);
}

}  // namespace chorvane
