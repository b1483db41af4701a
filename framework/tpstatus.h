#pragma once
// The framework's status bar: a status bar whose last panel shows the status texts of the
// components on its form. Texts may come from any thread; they are shown on the GUI thread.
#include <atomic>
#include <memory>
#include <string>

#include "platform/controls/statusbar.h"

namespace chorvane {

class TtpStatusBar : public TStatusBar {
  CHORVANE_CLASS()

 public:
  TtpStatusBar();
  ~TtpStatusBar() override;

  // Starts with one panel.
  void Construct(TComponent* owner) override;

  // The text of the last panel; empty without panels. Setting it on a bar without panels gives
  // the bar one. GUI thread only.
  std::string Status() const;
  void SetStatus(const std::string& text);

  // Shows the component's name, ": " and the text (the text alone without a component) as the
  // Status. From any thread: another thread's text is handed to the GUI thread and shown there,
  // in the order given, unless the bar has been freed meanwhile.
  void SetComponentStatus(const TComponent* component, const std::string& text);

 private:
  // Cleared when the bar is freed, so that a text handed over earlier finds it gone.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace chorvane
