// The form designer of one open module: the designed root (a component of a
// user class such as TForm1 whose parent class is TForm, TDataModule or
// TFrame), the components created in it, the selection, and the designer
// window that shows them as labelled rectangles. The placement rule for
// components created without a place is written down in docs/idehost.md and
// implemented in TModule::Place.
//
// Ownership: the module owns the root, which owns every designed component;
// the designer window (a frame panel in the main form's workspace) is owned
// by the module and frees the rectangles with it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Component.h"
#include "ExtCtrls.h"
#include "PaletteModel.h"
#include "StandIn.h"

namespace quz::idehost {

class TPaletteControl;
struct TPaletteTool;

// A component in the designer: an instance of a registered (or user) class,
// with its place in its container's client area.
class TDesignedComponent : public TComponent {
 public:
  TDesignedComponent(TComponent* owner, TClass cls, TToolKind kind);
  TClass ClassType() const noexcept override { return class_; }

  TToolKind Kind() const noexcept { return kind_; }
  bool IsContainer() const noexcept { return kind_ == TToolKind::kContainer; }
  bool IsVisual() const noexcept {
    return kind_ == TToolKind::kControl || kind_ == TToolKind::kContainer;
  }
  TDesignedComponent* Container() const noexcept { return container_; }
  TRect Bounds() const noexcept { return bounds_; }

 private:
  friend class TModule;
  TClass class_;
  TToolKind kind_;
  TDesignedComponent* container_ = nullptr;
  TRect bounds_;
  TControl* view_ = nullptr;  // the rectangle that shows it, owned by the window
  int children_ = 0;          // components placed in it so far
};

// What the designer needs of the rest of the IDE.
struct TDesignerSite {
  // The palette tool selected now, nullptr for the arrow; and the selection
  // of the arrow again after a drop.
  std::function<const TPaletteTool*()> selected_tool;
  std::function<void()> select_arrow;
  std::function<const TPaletteTool*(std::string_view name)> find_tool;
  std::function<void()> selection_changed;
  // The workspace the designer window goes into.
  TWinControl* workspace = nullptr;
  TClassRecords* classes = nullptr;
};

class TModule {
 public:
  TModule(TDesignerSite site, TRootKind kind, const std::string& root_name, int unit_number);
  ~TModule();
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

  TRootKind Kind() const noexcept { return kind_; }
  const std::string& UnitName() const noexcept { return unit_name_; }
  TDesignedComponent* Root() const noexcept { return root_; }
  // The client area that shows the root (clicks there drop tools).
  TWinControl* Surface() const noexcept { return surface_; }

  TDesignedComponent* Selected() const noexcept { return selected_; }
  void Select(TDesignedComponent* component);
  // The root or the component of that name, nullptr when none.
  TDesignedComponent* Find(std::string_view name) const;
  bool Holds(const TComponent* component) const;

  // Creates a component of class `type_name`, looked up in the active class
  // group (EClassNotFound when it is not there), in `container` (the root
  // when nullptr; a component that holds nothing passes it to its own
  // container). With x, y, width and height all 0 the placement rule places
  // and sizes it. Raises for a control on a data module.
  TDesignedComponent* Create(TDesignedComponent* container, const std::string& type_name, int x,
                             int y, int width, int height);
  const std::vector<TCreatedComponent>& Created() const noexcept { return created_; }

  // Brings the designer window to the front and counts it.
  void BringForward();
  int ShownCount() const noexcept { return shown_count_; }
  void CountShown() noexcept { ++shown_count_; }

 private:
  TDesignedComponent* Make(TDesignedComponent* container, TClass cls, TToolKind kind,
                           const TToolSpec* tool, TRect bounds, TRect asked, bool dropped);
  TRect Place(TDesignedComponent* container, const TToolSpec* tool, TToolKind kind) const;
  TWinControl* ClientOf(TDesignedComponent* component) const;
  void ShowSelection();
  void MouseDownOn(TDesignedComponent* target, int x, int y);
  std::string UniqueName(std::string_view class_name) const;

  TDesignerSite site_;
  TRootKind kind_;
  std::string unit_name_;
  TDesignedComponent* root_ = nullptr;
  TDesignedComponent* selected_ = nullptr;
  std::vector<TDesignedComponent*> components_;  // creation order, root excluded
  std::vector<TCreatedComponent> created_;
  TPanel* frame_ = nullptr;
  TPanel* title_ = nullptr;
  TPanel* surface_ = nullptr;
  int shown_count_ = 0;
  int icons_ = 0;  // non-visual components placed so far (their own row)
};

}  // namespace quz::idehost
