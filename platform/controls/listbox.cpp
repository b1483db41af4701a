/*
 * Presents a QListWidget as a list of texts with at most one selected. The widget holds both the
 * texts and the selection; the control adds only selectingInCode_. A change of the current row
 * becomes a Click unless that flag shows that the program made it.
 */
#include "platform/controls/listbox.h"

#include <QListWidget>

#include "platform/core/classinfo.h"
#include "platform/core/exception.h"

namespace chorvane {

const TClassInfo& TListBox::StaticClass() {
  static const TClassInfo info("TListBox", &TWinControl::StaticClass(), &MakeInstance<TListBox>);
  return info;
}

TListBox::TListBox() {
  SetInitialSize(121, 97);
}

QWidget* TListBox::CreateWidget(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // The signal reports changes only, so choosing the row that is current already raises no click.
  QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int /*row*/) {
    if (!selectingInCode_) Click();
  });
  return list;
}

QListWidget* TListBox::List() const {
  return static_cast<QListWidget*>(Widget());
}

int TListBox::Count() const {
  const QListWidget* list = List();
  return list != nullptr ? list->count() : 0;
}

std::string TListBox::Items(int index) const {
  // Without a widget Count is 0, so every index raises here and List() is not null below.
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds");
  return List()->item(index)->text().toStdString();
}

int TListBox::Add(const std::string& text) {
  QListWidget* list = List();
  if (list == nullptr) throw Exception("The list box " + Name() + " has no list to add to");
  list->addItem(QString::fromStdString(text));
  return list->count() - 1;
}

void TListBox::Clear() {
  QListWidget* list = List();
  if (list == nullptr) return;
  // Clearing moves the current row to -1, which would otherwise reach the handler above as a
  // user's click.
  selectingInCode_ = true;
  list->clear();
  selectingInCode_ = false;
}

int TListBox::ItemIndex() const {
  const QListWidget* list = List();
  // A row can be current without being selected, so the selection is asked first.
  if (list == nullptr || list->selectedItems().isEmpty()) return -1;
  return list->currentRow();
}

void TListBox::SetItemIndex(int index) {
  if (index < -1 || index >= Count()) throw Exception("List index out of bounds");
  QListWidget* list = List();
  if (list == nullptr) return;
  selectingInCode_ = true;
  if (index < 0) {
    list->setCurrentRow(-1);
    list->clearSelection();
  } else {
    list->setCurrentRow(index);
  }
  selectingInCode_ = false;
}

bool TListBox::WidgetEvent(QEvent* /*event*/) {
  return false;  // clicks come from a change of the selection
}

}  // namespace chorvane
