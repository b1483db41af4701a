#pragma once
// Test support for updates: a stand-in that sees the cursors an update would show.
#include <functional>

#include "framework/updateok.h"
#include "platform/core/scopedrestore.h"

namespace chorvane {

// Replaces the showing of a cursor around an update (the hourglass, then the cursor from before)
// by a call of hook, on the GUI thread, until ResetUpdateCursorForTesting; ReplaceUpdateCursor is
// the way to use it.
void SetUpdateCursorForTesting(std::function<void(int cursor)> hook);
void ResetUpdateCursorForTesting();

// Updates call hook instead of showing their cursors while the guard lives.
[[nodiscard]] inline TScopedRestore ReplaceUpdateCursor(std::function<void(int cursor)> hook) {
  SetUpdateCursorForTesting(std::move(hook));
  return TScopedRestore(&ResetUpdateCursorForTesting);
}

}  // namespace chorvane
