#pragma once
// A list of texts of which the user may select one.
#include <string>

#include "platform/controls/wincontrol.h"

class QListWidget;

namespace chorvane {

class TListBox : public TWinControl {
  CHORVANE_CLASS()

 public:
  TListBox();

  int Count() const;
  std::string Items(int index) const;  // raises Exception outside 0..Count()-1
  // Appends a text and returns its position.
  int Add(const std::string& text);
  void Clear();

  // The selected position; -1 when nothing is selected. Setting -1 clears the selection; any
  // other position outside 0..Count()-1 raises Exception. A user's selection raises OnClick, a
  // program's does not.
  int ItemIndex() const;
  void SetItemIndex(int index);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  bool WidgetEvent(QEvent* event) override;

 private:
  QListWidget* List() const;

  bool selectingInCode_ = false;
};

}  // namespace chorvane
