#pragma once
// A status bar: a row of text panels along the bottom of its parent, across its whole width, or
// one simple text in place of the panels.
//
// Widget calls: on the GUI thread only. Work on another thread hands its texts over to the GUI
// thread first.
#include <string>
#include <vector>

#include "platform/controls/wincontrol.h"

class QLabel;
class QStatusBar;

namespace chorvane {

class TStatusBar : public TWinControl {
  CHORVANE_CLASS()

 public:
  TStatusBar();

  // The panels, from the left; the last one takes the width that the others leave. Fewer panels
  // drop the texts of those taken away; new ones start empty.
  int PanelCount() const { return static_cast<int>(texts_.size()); }
  void SetPanelCount(int count);  // raises Exception below 0
  // Raise Exception outside 0..PanelCount()-1.
  std::string PanelText(int index) const;
  void SetPanelText(int index, const std::string& text);

  // With SimplePanel the bar shows SimpleText alone; the panels keep their texts meanwhile.
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool simplePanel);
  std::string SimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& text);

  // Left, Top and Width follow the parent: the bar stays along its bottom edge.
  void SetBounds(int left, int top, int width, int height) override;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void WidgetCreated() override;
  void ParentClientChanged() override;

 private:
  QStatusBar* Bar() const;
  void CheckPanelIndex(int index) const;
  void ShowPanels();
  void ShowSimpleText();

  std::vector<std::string> texts_;
  std::vector<QLabel*> labels_;  // the bar's widgets: its children
  bool simplePanel_ = false;
  std::string simpleText_;
};

}  // namespace chorvane
