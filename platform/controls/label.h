#pragma once
// A text label.
#include "platform/controls/graphiccontrol.h"

class QLabel;

namespace chorvane {

class TLabel : public TGraphicControl {
  CHORVANE_CLASS()

 public:
  TLabel();

  // With AutoSize the label's size follows its text and font (once loading has finished);
  // without it, the size is the one set.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool autoSize);

 protected:
  void Loaded() override;
  QWidget* CreateWidget(QWidget* parent) override;
  void ApplyCaption() override;
  bool ShowsCaptionAsName() const override { return true; }
  void FontChanged() override;

 private:
  QLabel* Label() const;
  void AdjustSize();

  bool autoSize_ = true;
};

}  // namespace chorvane
