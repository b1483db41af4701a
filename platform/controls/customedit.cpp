/*
 * Keeps the text and read-only state that concrete edits pass to their widgets.
 */
#include "platform/controls/customedit.h"

namespace chorvane {

const TClassInfo& TCustomEdit::StaticClass() {
  static const TClassInfo info("TCustomEdit", &TWinControl::StaticClass(), nullptr, {});
  return info;
}

void TCustomEdit::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  ApplyReadOnly();
}

void TCustomEdit::TextChanged(const std::string& text) {
  if (text == text_) return;
  // Stored before Change, so a handler sees the new text and setting it again ends above.
  text_ = text;
  if (!IsReading()) Change();
}

void TCustomEdit::Change() {
  CallEventHandler(onChange_, this);
}

}  // namespace chorvane
