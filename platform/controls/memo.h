#pragma once
// A text box of several lines.
//
// Text holds the lines with CR LF between them, as the desktop the program came from wrote them:
// any line break set, CR LF, LF or a lone CR, reads back as CR LF. Lines are the text cut at its
// line breaks, a final line break ending the last line rather than starting an empty one; setting
// them writes each line followed by CR LF, so lines set read back unchanged.
#include <string>
#include <vector>

#include "platform/controls/customedit.h"

class QPlainTextEdit;

namespace chorvane {

class TMemo : public TCustomEdit {
  CHORVANE_CLASS()

 public:
  TMemo();

  // Any line break becomes CR LF.
  void SetText(const std::string& text) override;

  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  int LineCount() const { return static_cast<int>(Lines().size()); }
  std::string Line(int index) const;  // raises Exception outside 0..LineCount()-1

  // Long lines wrap at the right edge; without it they scroll sideways.
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wordWrap);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void ApplyReadOnly() override;

 private:
  QPlainTextEdit* TextEdit() const;

  bool wordWrap_ = true;
};

}  // namespace chorvane
