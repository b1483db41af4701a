#pragma once
// A group box whose items are radio buttons, of which at most one is selected. The buttons fill
// Columns columns, each column top to bottom before the next.
#include <QPointer>
#include <string>
#include <vector>

#include "platform/controls/groupbox.h"

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace chorvane {

class TRadioGroup : public TGroupBox {
  CHORVANE_CLASS()

 public:
  TRadioGroup();

  // The items' texts, one button each. Changing them keeps ItemIndex where it is when it is
  // still in range and limits it as SetItemIndex does when it is not.
  int Count() const { return static_cast<int>(items_.size()); }
  std::string Items(int index) const;  // raises Exception outside 0..Count()-1
  std::vector<std::string> ItemTexts() const { return items_; }
  void SetItems(const std::vector<std::string>& items);
  // Appends an item and returns its position.
  int Add(const std::string& text);
  void Clear();

  // The selected item; -1 when none is. Setting it limits the value to -1..Count()-1: below -1
  // gives -1, beyond the last item the last item, and with no items -1. A different selection,
  // by a user's click or by a program, raises OnClick once; the same selection raises nothing.
  // While its own properties are being read the value is kept as it is, so that it may come
  // before the items, and limited once loading has finished.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);

  int Columns() const { return columns_; }
  void SetColumns(int columns);  // limited to 1..16

 protected:
  void Loaded() override;
  QWidget* CreateWidget(QWidget* parent) override;
  bool WidgetEvent(QEvent* event) override;

 private:
  int Limited(int index) const;
  void Select(int index);
  void ShowSelection();
  void ArrangeButtons();
  void ButtonChecked(int index);

  std::vector<std::string> items_;
  int itemIndex_ = -1;
  int columns_ = 1;
  // The widget's: gone with it.
  QPointer<QButtonGroup> buttonGroup_;
  QPointer<QGridLayout> layout_;
  std::vector<QPointer<QRadioButton>> buttons_;
  bool selectingInCode_ = false;
};

}  // namespace chorvane
