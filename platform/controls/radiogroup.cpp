/*
 * Keeps a list of texts, the radio buttons made from them and one selected index in step. The
 * index is the reference and the buttons follow it: a program's change runs through Select, which
 * updates the buttons and then clicks, while a user's change arrives from the button group in
 * ButtonChecked. While properties are being read the index is stored unlimited, and Loaded limits
 * it.
 */
#include "platform/controls/radiogroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <algorithm>

#include "platform/core/exception.h"
#include "platform/core/published.h"

namespace chorvane {

namespace {

constexpr int kMaxColumns = 16;

}  // namespace

const TClassInfo& TRadioGroup::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TRadioGroup", &TGroupBox::StaticClass(), &MakeInstance<TRadioGroup>,
      {
          Integer("Columns", &TRadioGroup::Columns, &TRadioGroup::SetColumns, 1),
          Strings("Items.Strings", &TRadioGroup::ItemTexts, &TRadioGroup::SetItems),
          Integer("ItemIndex", &TRadioGroup::ItemIndex, &TRadioGroup::SetItemIndex, -1),
      });
  return info;
}

TRadioGroup::TRadioGroup() {
  SetInitialSize(185, 105);
}

// The layout and the button group must exist before ArrangeButtons, which makes no buttons without
// them. Items set earlier get their buttons here.
QWidget* TRadioGroup::CreateWidget(QWidget* parent) {
  QWidget* box = TGroupBox::CreateWidget(parent);
  layout_ = new QGridLayout(box);
  buttonGroup_ = new QButtonGroup(box);
  // The one place where a user's choice becomes a click; a program's goes through Select.
  QObject::connect(buttonGroup_, &QButtonGroup::idToggled, box, [this](int id, bool checked) {
    // Moving from one button to another toggles both; only the one switched on counts.
    if (checked) ButtonChecked(id);
  });
  ArrangeButtons();
  return box;
}

std::string TRadioGroup::Items(int index) const {
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds");
  return items_[static_cast<std::size_t>(index)];
}

void TRadioGroup::SetItems(const std::vector<std::string>& items) {
  items_ = items;
  ArrangeButtons();
  // Runs after the new items are in place, since Limited uses their count. With index 2 and the
  // items cut from three to two, it selects 1 and raises a click.
  if (!IsReading()) Select(Limited(itemIndex_));
}

int TRadioGroup::Add(const std::string& text) {
  std::vector<std::string> items = items_;
  items.push_back(text);
  SetItems(items);
  return Count() - 1;
}

void TRadioGroup::Clear() {
  SetItems({});
}

void TRadioGroup::SetItemIndex(int index) {
  if (IsReading()) {
    itemIndex_ = index;
    return;
  }
  Select(Limited(index));
}

// With three items, -5 becomes -1 and 7 becomes 2.
int TRadioGroup::Limited(int index) const {
  if (items_.empty()) return -1;
  return std::clamp(index, -1, Count() - 1);
}

void TRadioGroup::Select(int index) {
  if (index == itemIndex_) return;
  // Stored before the other two steps: ShowSelection reads it, and a click handler must already
  // see the new index.
  itemIndex_ = index;
  ShowSelection();
  Click();
}

void TRadioGroup::ButtonChecked(int index) {
  if (selectingInCode_ || index == itemIndex_) return;
  itemIndex_ = index;
  if (!IsReading()) Click();
}

void TRadioGroup::ShowSelection() {
  if (buttonGroup_ == nullptr) return;
  // setChecked emits idToggled at once; the flag makes ButtonChecked ignore it, so Select's own
  // click stays the only one.
  selectingInCode_ = true;
  if (itemIndex_ >= 0 && itemIndex_ < static_cast<int>(buttons_.size()) &&
      buttons_[static_cast<std::size_t>(itemIndex_)]) {
    buttons_[static_cast<std::size_t>(itemIndex_)]->setChecked(true);
  } else {
    // An exclusive group keeps one button checked; it lets go of it only while not exclusive.
    buttonGroup_->setExclusive(false);
    for (const QPointer<QRadioButton>& button : buttons_)
      if (button) button->setChecked(false);
    buttonGroup_->setExclusive(true);
  }
  selectingInCode_ = false;
}

void TRadioGroup::SetColumns(int columns) {
  // The lower limit of 1 also keeps ArrangeButtons from dividing by zero.
  columns = std::clamp(columns, 1, kMaxColumns);
  if (columns == columns_) return;
  columns_ = columns;
  ArrangeButtons();
}

void TRadioGroup::Loaded() {
  TGroupBox::Loaded();
  // Assigned directly instead of through Select, so loading a form raises no click.
  itemIndex_ = Limited(itemIndex_);
  ShowSelection();
}

void TRadioGroup::ArrangeButtons() {
  for (const QPointer<QRadioButton>& button : buttons_) delete button.data();
  buttons_.clear();
  if (layout_ == nullptr || buttonGroup_ == nullptr) return;
  QWidget* box = layout_->parentWidget();
  const int count = Count();
  // Rounds up: seven items in three columns need (7 + 2) / 3 = 3 rows, so item 4 lands in row 1,
  // column 1.
  const int rows = std::max(1, (count + columns_ - 1) / columns_);
  for (int i = 0; i < count; ++i) {
    auto* button =
        new QRadioButton(QString::fromStdString(items_[static_cast<std::size_t>(i)]), box);
    // The id is the item's index, which idToggled hands back to ButtonChecked.
    buttonGroup_->addButton(button, i);
    layout_->addWidget(button, i % rows, i / rows);
    buttons_.emplace_back(button);
  }
  ShowSelection();
}

bool TRadioGroup::WidgetEvent(QEvent* /*event*/) {
  return false;  // clicks come from a change of the selection
}

}  // namespace chorvane
