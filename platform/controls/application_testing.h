#pragma once
// Test support for the application: see what help is asked for without a desktop's program.
#include <functional>
#include <string>

#include "platform/controls/application.h"
#include "platform/core/scopedrestore.h"

namespace chorvane {

using THelpViewer =
    std::function<bool(const std::string& file, int command, const std::string& data)>;

// Instead of the desktop's program, HelpCommand calls viewer with the help file's full path until
// ResetHelpViewerForTesting, and returns its answer; ReplaceHelpViewer is the way to use it.
void SetHelpViewerForTesting(THelpViewer viewer);
void ResetHelpViewerForTesting();

// HelpCommand hands the help file to viewer while the guard lives.
[[nodiscard]] inline TScopedRestore ReplaceHelpViewer(THelpViewer viewer) {
  SetHelpViewerForTesting(std::move(viewer));
  return TScopedRestore(&ResetHelpViewerForTesting);
}

}  // namespace chorvane
