#pragma once
// Component classes for the form-definition tests and the reader's fuzzer: a gadget with a
// published property of every kind, controls that nest inside boxes, and a form with published
// methods. They record what the reader did to them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/byteset.h"
#include "platform/core/classinfo.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/core/published.h"

namespace chorvane::formfixtures {

enum class TShape { shCircle, shSquare, shTriangle };
enum class TFlavour { flSweet, flSour, flBitter, flSalty };
using TFlavours = TByteSet<TFlavour>;

inline constexpr std::int32_t clBlack = 0;
inline constexpr std::int32_t clRed = 0xFF;
inline constexpr std::int32_t clWindowText = -2147483640;

// What happened to the fixtures, in order; a test points it at its own list.
inline std::vector<std::string>* journal = nullptr;
inline void Note(const std::string& entry) {
  if (journal != nullptr) journal->push_back(entry);
}

// Fixture objects alive now: a read that fails must bring this back to where it was.
inline int liveFixtures = 0;

class TFixtureForm;

class TGadget : public TComponent {
  CHORVANE_CLASS()

 public:
  TGadget() { ++liveFixtures; }
  ~TGadget() override { --liveFixtures; }

  void Construct(TComponent* owner) override {
    TComponent::Construct(owner);
    Note("Construct " + ClassName());
  }
  void Loaded() override {
    Note("Loaded " + Name() + (HasState(TComponentStateFlag::csLoading) ? " (loading)" : ""));
    TComponent::Loaded();
  }
  void Notification(TComponent* component, TOperation operation) override;

  std::int32_t Size() const { return size_; }
  void SetSize(std::int32_t size) {
    Record("Size");
    if (size < 0) throw Exception("Size must not be negative");
    size_ = size;
  }
  std::int32_t Colour() const { return colour_; }
  void SetColour(std::int32_t colour) {
    Record("Colour");
    colour_ = colour;
  }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) {
    Record("Enabled");
    enabled_ = enabled;
  }
  std::string Caption() const {
    stateWhenRead = ComponentState();
    return caption_;
  }
  void SetCaption(const std::string& caption) {
    Record("Caption");
    caption_ = caption;
  }
  std::string FontName() const { return fontName_; }
  void SetFontName(const std::string& name) {
    Record("Font.Name");
    fontName_ = name;
  }
  TShape Shape() const { return shape_; }
  void SetShape(TShape shape) {
    Record("Shape");
    shape_ = shape;
  }
  TFlavours Flavours() const { return flavours_; }
  void SetFlavours(TFlavours flavours) {
    Record("Flavours");
    flavours_ = flavours;
  }
  TComponent* Buddy() const { return buddy_; }
  void SetBuddy(TComponent* buddy) {
    Record("Buddy");
    buddy_ = buddy;
  }
  TFixtureForm* Home() const { return home_; }
  void SetHome(TFixtureForm* home) {
    Record("Home");
    home_ = home;
  }
  std::vector<std::string> Lines() const { return lines_; }
  void SetLines(const std::vector<std::string>& lines) {
    Record("Lines.Strings");
    lines_ = lines;
  }
  TNotifyEvent OnPing() const { return onPing_; }
  void SetOnPing(const TNotifyEvent& handler) {
    Record("OnPing");
    onPing_ = handler;
  }
  std::int32_t Scratch() const { return scratch_; }
  void SetScratch(std::int32_t value) { scratch_ = value; }
  std::string Picture() const { return picture_; }
  void SetPicture(const std::string& bytes) {
    Record("Picture");
    picture_ = bytes;
  }

  // The state that each property's setter found the gadget in, by property name.
  std::map<std::string, TComponentState> stateWhenSet;
  // The state the gadget was in when its Caption was last read.
  mutable TComponentState stateWhenRead;

 private:
  void Record(const std::string& property) { stateWhenSet[property] = ComponentState(); }

  std::int32_t size_ = 10;
  std::int32_t colour_ = clBlack;
  bool enabled_ = true;
  std::string caption_;
  std::string fontName_;
  TShape shape_ = TShape::shCircle;
  TFlavours flavours_;
  // Any component: a table that refers to its own class would need that class's table to build.
  TComponent* buddy_ = nullptr;
  TFixtureForm* home_ = nullptr;
  std::vector<std::string> lines_;
  TNotifyEvent onPing_;
  std::int32_t scratch_ = 0;
  std::string picture_;
};

// A control: it nests inside a box, or directly inside the form that owns it.
class TWidget : public TGadget {
  CHORVANE_CLASS()

 public:
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return parent_; }
  void SetParentComponent(TComponent* parent) override;
  void Notification(TComponent* component, TOperation operation) override {
    TGadget::Notification(component, operation);
    if (operation == TOperation::opRemove && component == parent_) parent_ = nullptr;
  }

 private:
  TComponent* parent_ = nullptr;
};

// What `parent` holds among the components that `root` owns, in creation order: the controls
// whose parent it is, and for the root also every component that is not a control.
inline std::vector<TComponent*> ChildrenOf(const TComponent* parent, const TComponent* root) {
  std::vector<TComponent*> children;
  for (int i = 0; i < root->ComponentCount(); ++i) {
    TComponent* component = root->Components(i);
    if (component->HasParent() ? component->GetParentComponent() == parent : parent == root)
      children.push_back(component);
  }
  return children;
}

// A control that contains other controls.
class TBox : public TWidget {
  CHORVANE_CLASS()

 public:
  std::vector<TComponent*> GetChildren(const TComponent* root) const override {
    return ChildrenOf(this, root);
  }
};

// Not creatable: registered without a factory.
class TAbstractGadget : public TGadget {
  CHORVANE_CLASS()
};

// Its load completion fails.
class TFailingOnLoad : public TGadget {
  CHORVANE_CLASS()

 public:
  void Loaded() override { throw Exception("the gadget cannot start"); }
};

// The root: its published methods are what event properties bind to.
class TFixtureForm : public TComponent {
  CHORVANE_CLASS()

 public:
  TFixtureForm() { ++liveFixtures; }
  ~TFixtureForm() override { --liveFixtures; }

  void Loaded() override {
    Note("Loaded " + Name() + (HasState(TComponentStateFlag::csLoading) ? " (loading)" : ""));
    TComponent::Loaded();
  }
  std::vector<TComponent*> GetChildren(const TComponent* root) const override {
    return ChildrenOf(this, root);
  }

  std::int32_t Left() const { return left_; }
  void SetLeft(std::int32_t left) { left_ = left; }
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { caption_ = caption; }
  TNotifyEvent OnActivate() const { return onActivate_; }
  void SetOnActivate(const TNotifyEvent& handler) { onActivate_ = handler; }

  void FormActivate(TObject* sender) { Heard("FormActivate", sender); }
  void GadgetPing(TObject* sender) { Heard("GadgetPing", sender); }
  void GadgetPong(TObject* sender) { Heard("GadgetPong", sender); }
  void Unpublished(TObject* sender) { Heard("Unpublished", sender); }

 private:
  void Heard(const std::string& method, TObject* sender) {
    const auto* component = dynamic_cast<const TComponent*>(sender);
    Note(method + " from " + (component ? component->Name() : "?"));
  }

  std::int32_t left_ = 0;
  std::string caption_;
  TNotifyEvent onActivate_;
};

// A second form class, to show that a definition only fits the class it was written for.
class TOtherForm : public TFixtureForm {
  CHORVANE_CLASS()
};

// Only a container can hold a control, so everything the form holds is written back.
inline void TWidget::SetParentComponent(TComponent* parent) {
  const bool container = dynamic_cast<TBox*>(parent) != nullptr ||
                         (parent == Owner() && dynamic_cast<TFixtureForm*>(parent) != nullptr);
  if (parent != nullptr && !container) throw Exception(parent->Name() + " cannot contain controls");
  Note("Parent of " + Name() + " is " + (parent ? parent->Name() : "nothing"));
  parent_ = parent;
}

inline void TGadget::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == buddy_) buddy_ = nullptr;
  if (component == home_) home_ = nullptr;
}

inline const TClassInfo& TGadget::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TGadget", &TComponent::StaticClass(), &MakeInstance<TGadget>,
      {
          Integer("Size", &TGadget::Size, &TGadget::SetSize, 10),
          Integer("Colour", &TGadget::Colour, &TGadget::SetColour, clBlack,
                  {{"clBlack", clBlack}, {"clRed", clRed}, {"clWindowText", clWindowText}}),
          Boolean("Enabled", &TGadget::Enabled, &TGadget::SetEnabled, true),
          String("Caption", &TGadget::Caption, &TGadget::SetCaption),
          String("Font.Name", &TGadget::FontName, &TGadget::SetFontName),
          Enum("Shape", {"shCircle", "shSquare", "shTriangle"}, &TGadget::Shape, &TGadget::SetShape,
               TShape::shCircle),
          Set("Flavours", {"flSweet", "flSour", "flBitter", "flSalty"}, &TGadget::Flavours,
              &TGadget::SetFlavours, TFlavours{}),
          Reference("Buddy", &TGadget::Buddy, &TGadget::SetBuddy),
          Reference("Home", &TGadget::Home, &TGadget::SetHome),
          Strings("Lines.Strings", &TGadget::Lines, &TGadget::SetLines),
          Event("OnPing", &TGadget::OnPing, &TGadget::SetOnPing),
          NotStored(Integer("Scratch", &TGadget::Scratch, &TGadget::SetScratch)),
          Binary("Picture", &TGadget::Picture, &TGadget::SetPicture),
      });
  return info;
}

inline const TClassInfo& TWidget::StaticClass() {
  static const TClassInfo info("TWidget", &TGadget::StaticClass(), &MakeInstance<TWidget>);
  return info;
}

inline const TClassInfo& TBox::StaticClass() {
  static const TClassInfo info("TBox", &TWidget::StaticClass(), &MakeInstance<TBox>);
  return info;
}

inline const TClassInfo& TAbstractGadget::StaticClass() {
  static const TClassInfo info("TAbstractGadget", &TGadget::StaticClass());
  return info;
}

inline const TClassInfo& TFailingOnLoad::StaticClass() {
  static const TClassInfo info("TFailingOnLoad", &TGadget::StaticClass(),
                               &MakeInstance<TFailingOnLoad>);
  return info;
}

inline const TClassInfo& TFixtureForm::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TFixtureForm", &TComponent::StaticClass(), &MakeInstance<TFixtureForm>,
      {
          Integer("Left", &TFixtureForm::Left, &TFixtureForm::SetLeft),
          String("Caption", &TFixtureForm::Caption, &TFixtureForm::SetCaption),
          Event("OnActivate", &TFixtureForm::OnActivate, &TFixtureForm::SetOnActivate),
      },
      {
          Method("FormActivate", &TFixtureForm::FormActivate),
          Method("GadgetPing", &TFixtureForm::GadgetPing),
          Method("GadgetPong", &TFixtureForm::GadgetPong),
      });
  return info;
}

inline const TClassInfo& TOtherForm::StaticClass() {
  static const TClassInfo info("TOtherForm", &TFixtureForm::StaticClass(),
                               &MakeInstance<TOtherForm>);
  return info;
}

inline void RegisterFixtureClasses() {
  for (const TClassInfo* info :
       {&TGadget::StaticClass(), &TWidget::StaticClass(), &TBox::StaticClass(),
        &TAbstractGadget::StaticClass(), &TFailingOnLoad::StaticClass(),
        &TFixtureForm::StaticClass(), &TOtherForm::StaticClass()})
    RegisterClass(*info);
}

// A component of class T, owned by owner, with its name set.
template <class T>
T* Make(TComponent* owner, const std::string& name) {
  T* component = Create<T>(owner);
  component->SetName(name);
  return component;
}

}  // namespace chorvane::formfixtures
