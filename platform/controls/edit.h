#pragma once
// A one-line text box.
#include <string>

#include "platform/controls/customedit.h"

class QLineEdit;

namespace chorvane {

class TEdit : public TCustomEdit {
  CHORVANE_CLASS()

 public:
  TEdit();

  // A text longer than MaxLength is cut to it.
  void SetText(const std::string& text) override;

  // The most characters a user may type or a program may set; 0 for the toolkit's own limit.
  // A shorter limit cuts the text that is there already.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int maxLength);  // raises Exception below 0

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void ApplyReadOnly() override;

 private:
  QLineEdit* LineEdit() const;

  int maxLength_ = 0;
};

}  // namespace chorvane
