/*
 * Shows components' status texts in the last panel of a status bar. SetComponentStatus builds the
 * line and sets it directly on the GUI thread or queues it there; a queued line reaches SetStatus
 * only if the shared flag, cleared by the destructor, still reads true.
 */
#include "framework/tpstatus.h"

#include "platform/core/published.h"
#include "platform/system/thread.h"

namespace chorvane {

const TClassInfo& TtpStatusBar::StaticClass() {
  using namespace published;
  static const TClassInfo info("TtpStatusBar", &TStatusBar::StaticClass(),
                               &MakeInstance<TtpStatusBar>,
                               {String("Status", &TtpStatusBar::Status, &TtpStatusBar::SetStatus)});
  return info;
}

TtpStatusBar::TtpStatusBar() = default;

TtpStatusBar::~TtpStatusBar() {
  alive_->store(false);
}

void TtpStatusBar::Construct(TComponent* owner) {
  TStatusBar::Construct(owner);
  SetPanelCount(1);
}

std::string TtpStatusBar::Status() const {
  return PanelCount() == 0 ? std::string() : PanelText(PanelCount() - 1);
}

void TtpStatusBar::SetStatus(const std::string& text) {
  if (PanelCount() == 0) SetPanelCount(1);
  SetPanelText(PanelCount() - 1, text);
}

void TtpStatusBar::SetComponentStatus(const TComponent* component, const std::string& text) {
  // The name is read now, on the calling thread, so a queued line no longer needs the component;
  // "Updated" from Load becomes "Load: Updated".
  const std::string line = component != nullptr ? component->Name() + ": " + text : text;
  if (TThread::IsGuiThread()) {
    SetStatus(line);
    return;
  }
  TThread::Queue([this, alive = alive_, line] {
    if (alive->load()) SetStatus(line);
  });
}

}  // namespace chorvane
