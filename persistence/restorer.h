#pragma once
// Restorers: components on a form that load saved state through an INI link when they are
// updated (once, when the form has been loaded) and save it when the form is destroyed.
//
// TGenericRestorer owns the timing: its update loads and then hooks the owner form's OnDestroy,
// whose handler chains the form's own one and saves. TFormRestorer fills Save, Load and Reset with
// the form's own entry, "WindowPos" (Top,Left,Height,Width) in the section named after the form's
// class. Failures of the link during the update and the save are dropped without a message: a
// settings file that cannot be reached must never stop the form from starting or closing. Where
// nobody sees the form, the first of them is written to stderr for the journal. When the load
// failed, the destruction saves nothing: the form holds the design's values, not the file's, and
// a save would destroy the user's settings; where nobody sees the form, that is said once.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "framework/updateok.h"
#include "persistence/inifilelink.h"
#include "platform/core/byteset.h"
#include "platform/core/notifyevent.h"

namespace chorvane {

class TForm;

enum class TRestorerFlag {
  resLoad,        // the update loads
  resSave,        // the destruction of the owner form saves
  resDefaultIni,  // every operation first switches the link to its default file
  resUseCaption,  // the form's section is its class name, "." and its caption
};
using TRestorerFlags = TByteSet<TRestorerFlag>;

// Member names, by ordinal: what a form definition lists for Flags.
const std::vector<std::string>& RestorerFlagNames();

// [resLoad, resSave, resDefaultIni]: byte 7.
inline constexpr TRestorerFlags kDefaultRestorerFlags{
    TRestorerFlag::resLoad, TRestorerFlag::resSave, TRestorerFlag::resDefaultIni};

class TGenericRestorer : public TTpComponent {
  CHORVANE_CLASS()

 public:
  void Construct(TComponent* owner) override;

  virtual void Save() = 0;
  virtual void Load() = 0;
  virtual void Reset() = 0;

  // True while Flags holds any flag. Writing true adds resLoad, resSave and resDefaultIni;
  // writing false removes them and keeps resUseCaption.
  bool Active() const { return !flags_.Empty(); }
  void SetActive(bool value);
  TRestorerFlags Flags() const { return flags_; }
  void SetFlags(TRestorerFlags value) { flags_ = value; }

  // Not owned; the restorer hears when it is freed and then forgets it.
  TIniFileLink* IniFileLink() const { return iniFileLink_; }
  void SetIniFileLink(TIniFileLink* link);

  TNotifyEvent OnBeforeLoad() const { return onBeforeLoad_; }
  void SetOnBeforeLoad(const TNotifyEvent& handler) { onBeforeLoad_ = handler; }
  // Published and stored; nothing fires it.
  TNotifyEvent OnBeforeSave() const { return onBeforeSave_; }
  void SetOnBeforeSave(const TNotifyEvent& handler) { onBeforeSave_ = handler; }

  // Installed as the owner form's OnDestroy: runs the form's own handler, then saves.
  void FormDestroy(TObject* sender);

  // Makes sure of a link, then loads (resLoad) and hooks the owner form's OnDestroy.
  bool DoUpdate() override;

  // "Save", "Load" and "Reset||_RESET" in front of the inherited verbs.
  int GetVerbCount() override;
  void GetVerb(int index, std::string& text) override;
  void ExecuteVerb(int index) override;

 protected:
  // Gives the owner form its own destroy handler back.
  void BeforeDestruction() override;
  void Notification(TComponent* component, TOperation operation) override;

  // Finds, creates or keeps the link, brought up to date.
  void EnsureLink();
  bool IsDesigning() const { return HasState(TComponentStateFlag::csDesigning); }
  // The owner as a form; null when it is none.
  TForm* OwnerForm() const;

 private:
  // Where nobody sees the window, one line on stderr for the first read or write that failed.
  void LogSettingsFailure(const char* what, const std::exception& error);

  TRestorerFlags flags_;
  bool failureLogged_ = false;
  bool loadFailed_ = false;
  TNotifyEvent savedOnDestroy_;
  TIniFileLink* iniFileLink_ = nullptr;
  TNotifyEvent onBeforeSave_;
  TNotifyEvent onBeforeLoad_;
};

class TFormRestorer : public TGenericRestorer {
  CHORVANE_CLASS()

 public:
  // "WindowPos" and then OnSave, OnLoad; Reset empties "WindowPos" and stops the save at
  // destruction.
  void Save() override;
  void Load() override;
  void Reset() override;

  // Makes sure of a link, switches it to its default file (resDefaultIni) and selects the section
  // of its owner's class (with resUseCaption: ".", then the owner's caption).
  virtual void PrepareLink();

  // Writes the form's position and size, only for a form in its normal state whose top left
  // corner lies inside the screen (0 excluded).
  void SaveWindowPos(TComponent* component);
  // Applies a stored position and size under the same conditions, with a size no larger than the
  // screen that still shows the form's visible controls.
  void LoadWindowPos(TComponent* form);

  TNotifyEvent OnLoad() const { return onLoad_; }
  void SetOnLoad(const TNotifyEvent& handler) { onLoad_ = handler; }
  TNotifyEvent OnSave() const { return onSave_; }
  void SetOnSave(const TNotifyEvent& handler) { onSave_ = handler; }

 private:
  TNotifyEvent onSave_;
  TNotifyEvent onLoad_;
};

}  // namespace chorvane
