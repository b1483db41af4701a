#pragma once
// A text box of several lines. Its OnChange runs on every change of its text, whether a user typed
// it or a program set it, and only then.
//
// Text holds the lines with CR LF between them, as the desktop the program came from wrote them:
// any line break set, CR LF, LF or a lone CR, reads back as CR LF. Lines are the text cut at its
// line breaks, a final line break ending the last line rather than starting an empty one; setting
// them writes each line followed by CR LF, so lines set read back unchanged.
#include <string>
#include <vector>

#include "platform/controls/wincontrol.h"

class QPlainTextEdit;

namespace chorvane {

class TMemo : public TWinControl {
  CHORVANE_CLASS()

 public:
  TMemo();

  std::string Text() const { return text_; }
  // A different text raises OnChange once; the same text raises nothing. While its own properties
  // are being read, no change is raised.
  void SetText(const std::string& text);

  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  int LineCount() const { return static_cast<int>(Lines().size()); }
  std::string Line(int index) const;  // raises Exception outside 0..LineCount()-1

  // A read-only text can be selected and copied, not changed by a user; a program still can.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  // Long lines wrap at the right edge; without it they scroll sideways.
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wordWrap);

  TNotifyEvent OnChange() const { return onChange_; }
  void SetOnChange(const TNotifyEvent& handler) { onChange_ = handler; }

 protected:
  QWidget* CreateWidget() override;
  // Raises OnChange.
  virtual void Change();

 private:
  QPlainTextEdit* TextEdit() const;
  void TextChanged(const std::string& text);

  std::string text_;  // line breaks as CR LF
  bool readOnly_ = false;
  bool wordWrap_ = true;
  TNotifyEvent onChange_;
};

}  // namespace chorvane
