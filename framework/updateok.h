#pragma once
// The framework's component classes and their update lifecycle.
//
// TComponentExtended (componentextended.h, included here) is the root of the framework's
// components. TtpUpdate gives a component one piece of work, DoUpdate, that runs once and is then
// remembered as done (Updated) until something drops that state; its options (tpOptions) say what
// starts the work: the end of loading, reading tpUpdated, a worker thread, or explicit calls.
// TTpComponent publishes tpUpdated with the events OnUpdate and OnUnUpdate, and lists and runs its
// verbs; verbmenu.h builds the menus that offer them.
//
// The state flags and the options are atomic: under tpUpdateByThread a worker and the GUI thread
// both act on them, and the step that decides who performs a threaded update is a test-and-set.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/componentextended.h"
#include "platform/core/byteset.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/core/notifyevent.h"
#include "platform/system/thread.h"

namespace chorvane {

class TMenuItem;

enum class TtpUpdateCapabilities {
  tpUpdateOnLoad,    // Loaded updates, outside design state
  tpUpdateOnGet,     // reading tpUpdated updates first
  tpUpdateDenied,    // linking to the component refreshes it
  tpYieldTime,       // kept; no effect
  tpStatusPanel,     // actions: status texts go to the status bar
  tpQuiet,           // actions: no status texts
  tpUpdateByThread,  // a worker thread performs the update
  tpHideFromMenu,    // kept; no effect
};
using TtpUpdateOptions = TByteSet<TtpUpdateCapabilities>;

// Member names, by ordinal: what a form definition lists for tpOptions.
inline const std::vector<std::string>& UpdateCapabilityNames() {
  static const std::vector<std::string> names{"tpUpdateOnLoad",   "tpUpdateOnGet", "tpUpdateDenied",
                                              "tpYieldTime",      "tpStatusPanel", "tpQuiet",
                                              "tpUpdateByThread", "tpHideFromMenu"};
  return names;
}

// [tpUpdateOnLoad, tpUpdateOnGet, tpStatusPanel]: byte 19.
inline constexpr TtpUpdateOptions kDefaultUpdateOptions{TtpUpdateCapabilities::tpUpdateOnLoad,
                                                        TtpUpdateCapabilities::tpUpdateOnGet,
                                                        TtpUpdateCapabilities::tpStatusPanel};

class TTpUpdater;

class TtpUpdate : public TComponentExtended {
  CHORVANE_CLASS()

 public:
  TtpUpdate();
  ~TtpUpdate() override;

  void Construct(TComponent* owner) override;

  // Runs DoUpdate, with traces.
  virtual bool PerformUpdate();
  // The update work; the base has none and succeeds.
  virtual bool DoUpdate();
  // Drops Updated and fires OnUnUpdate.
  virtual void UnUpdate();
  // Clears the state flags and updates again; false while busy.
  virtual bool Refresh();
  // Performs the update once, unless it is running or done: true when up to date, false when the
  // work failed or was handed to the worker.
  virtual bool Update();

  // True when Updated or Busy is set; then also removes tpUpdateDenied. False for null.
  static bool IsUpdatedOrBusy(TtpUpdate* component);
  bool IsUpdatedOrBusy() { return IsUpdatedOrBusy(this); }

  bool Busy() const { return (state_.load() & kBusy) != 0; }
  bool Updated() const { return (state_.load() & kUpdated) != 0; }

  TtpUpdateOptions tpOptions() const { return TtpUpdateOptions::FromByte(options_.load()); }
  void SettpOptions(TtpUpdateOptions options) { options_.store(options.Byte()); }
  void IncludeOption(TtpUpdateCapabilities option);
  void ExcludeOption(TtpUpdateCapabilities option);
  bool HasOption(TtpUpdateCapabilities option) const { return tpOptions().Contains(option); }

  TNotifyEvent OnUpdate() const { return onUpdate_; }
  void SetOnUpdate(const TNotifyEvent& handler) { onUpdate_ = handler; }
  TNotifyEvent OnUnUpdate() const { return onUnUpdate_; }
  void SetOnUnUpdate(const TNotifyEvent& handler) { onUnUpdate_ = handler; }

  // The worker of a threaded update; null until the first one starts. It stays until the
  // component is freed.
  TTpUpdater* Updater() const { return updater_.load(); }

 protected:
  void Loaded() override;
  // Waits for the worker, whose update still needs the whole component; unless the worker is
  // waiting for the GUI thread to finish the very hand-over that frees the component (its
  // OnUpdate, say): that worker touches the component no more and is freed once it has ended. A
  // descendant that overrides this calls it first.
  void BeforeDestruction() override;

  // Whether the component, or its owner, is being freed.
  bool IsDestroying() const;
  // csUpdating, read on the GUI thread whichever thread asks.
  bool InUpdatingState() const;

 private:
  friend class TComponentExtensions;  // clears Updated, runs the load completion of one it made
  friend class TTpUpdater;            // sets and clears Updater

  static constexpr std::uint8_t kBusy = 1;
  static constexpr std::uint8_t kUpdated = 2;

  void ClearUpdated() { state_.fetch_and(static_cast<std::uint8_t>(~kUpdated)); }
  void StartUpdater();
  // PerformUpdate with the hourglass shown and the cursor from before put back, also when it
  // raises.
  bool PerformUpdateUnderHourglass();

  std::atomic<TTpUpdater*> updater_{nullptr};
  std::atomic<std::uint8_t> state_{0};
  std::atomic<std::uint8_t> options_{0};
  TNotifyEvent onUpdate_;
  TNotifyEvent onUnUpdate_;
};

class TTpComponent : public TtpUpdate {
  CHORVANE_CLASS()

 public:
  // Reading answers whether the component is up to date (updating first with tpUpdateOnGet);
  // true while it or its owner is being freed. Writing false drops the state, true updates.
  bool tpUpdated();
  void SettpUpdated(bool value);

  // Verbs: "caption|mask|picture". A descendant puts its own in front and passes later positions
  // on, less its own count.
  virtual int GetVerbCount();
  // Leaves text unchanged for a position outside the table.
  virtual void GetVerb(int index, std::string& text);
  // The first position whose caption matches, letter case ignored; -1 when none does.
  virtual int IndexOfVerb(const std::string& caption);
  // Does nothing for a position outside the table.
  virtual void ExecuteVerb(int index);
  virtual void ExecuteVerbByCaption(const std::string& caption);
  // A menu item captioned "<name> Actions" with one sub-item per verb, owned by owner and added to
  // the menu of owner's form (owner itself, or the form that owns it) when it has one.
  virtual TMenuItem* CreateVerbMenu(TComponent* owner);
  // A menu item captioned "<name> Actions" whose click pops up the verbs at the mouse position,
  // under the caption in capitals.
  virtual TMenuItem* CreateVerbPopupItem(TComponent* owner);

  // The clicks of the verb menus: a verb's item runs its verb, the pop-up item pops up the verbs.
  void VerbItemClick(TObject* sender);
  void VerbPopupClick(TObject* sender);

 protected:
  // Freeing a menu item that a verb menu of this component hangs on frees what kept it.
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // Every verb's text, by position.
  std::vector<std::string> Verbs();
};

// The worker of a threaded update: runs its target's Update once, on its own thread. Made by the
// target's first Update under tpUpdateByThread and kept by the target until it is freed; a target
// freed by work the worker handed to the GUI thread leaves it to free itself from the GUI
// thread's event loop once it has ended.
class TTpUpdater : public TThread {
 public:
  // Not running yet: Start it.
  explicit TTpUpdater(TtpUpdate* target) : target_(target) {}
  ~TTpUpdater() override;

  // The worker, or another thread, has begun the update.
  bool Started() const { return started_.load(); }
  TtpUpdate* Target() const { return target_; }

 protected:
  void Execute() override;

 private:
  friend class TtpUpdate;

  // Runs work on the GUI thread for the worker's update, noting meanwhile that the worker waits
  // for it there.
  void HandToGuiThread(const std::function<void()>& work);

  std::atomic<bool> started_{false};
  TtpUpdate* const target_;
  // Both on the GUI thread only.
  bool handOverRunning_ = false;  // the GUI thread runs work this worker waits for
  bool targetFreed_ = false;      // the target went while the worker waited for the GUI thread
};

}  // namespace chorvane
