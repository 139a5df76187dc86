/*
 * Builds designed components and shows each one in the designer window, controls as panels and the
 * rest as speed buttons. A component arrives either through a call to Create or through a mouse
 * press that drops the selected palette tool, and both routes end in Make, which names it, builds
 * its view, records it and selects it. Make also advances the counters that Place reads, so
 * automatic positions depend on what was made before. Selection changes go through Select, which
 * repaints and then tells the site.
 */
#include "Designer.h"

#include <algorithm>
#include <cctype>

#include "Buttons.h"
#include "Classes.h"
#include "Forms.h"
#include "PaletteControl.h"

namespace quz::idehost {

namespace {

// The placement rule's numbers (docs/idehost.md).
constexpr int kMargin = 8;
constexpr int kCascadeStep = 16;
constexpr int kIconPitch = kGlyphSize + 8;

// TColor keeps blue in the highest of its three colour bytes and red in the lowest, so this value
// is red B8, green D8, blue F0.
constexpr TColor kSelectedColour = 0x00F0D8B8;  // a light blue
constexpr TColor kTitleColour = 0x00802000;     // a dark blue caption

struct TRootShape {
  TClass parent;
  int width;
  int height;
};

// The parent class and starting size for a new root. The form case breaks out to the last return,
// which also serves as the fallback.
TRootShape ShapeOf(TRootKind kind) {
  switch (kind) {
    case TRootKind::kDataModule:
      return {DataModuleClass(), 320, 200};
    case TRootKind::kFrame:
      return {FrameClass(), 400, 240};
    case TRootKind::kForm:
      break;
  }
  return {&TForm::kClass, 480, 320};
}

// Compares without regard to case. The size test comes first because std::equal reads as many
// characters from b as a has, and the casts keep tolower from receiving a negative value.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

TDesignedComponent::TDesignedComponent(TComponent* owner, TClass cls, TToolKind kind)
    : TComponent(owner), class_(cls), kind_(kind) {}

TModule::TModule(TDesignerSite site, TRootKind kind, const std::string& root_name, int unit_number)
    : site_(std::move(site)), kind_(kind), unit_name_("Unit" + std::to_string(unit_number)) {
  const TRootShape shape = ShapeOf(kind);
  // The root's class is named after the root: Form1 gets a class TForm1 below the parent from
  // ShapeOf.
  TClass cls = site_.classes->UserClass("T" + root_name, shape.parent);
  // A data module's root is not of the container kind, so loops that climb to a container must
  // test for root_ itself as well as IsContainer.
  root_ = new TDesignedComponent(
      nullptr, cls, kind == TRootKind::kDataModule ? TToolKind::kComponent : TToolKind::kContainer);
  root_->SetName(root_name);
  root_->bounds_ = Bounds(0, 0, shape.width, shape.height);

  frame_ = new TPanel(nullptr);
  frame_->SetName(root_name + "Window");
  frame_->SetParent(site_.workspace);
  frame_->SetBevelOuter(TPanelBevel::bvRaised);
  frame_->SetBorderWidth(1);
  // The frame adds 4 pixels each way and the title's 22 to the height: a 480 by 320 form gets a
  // 484 by 346 frame.
  frame_->SetBounds(16, 12, shape.width + 4, shape.height + 4 + 22);
  title_ = new TPanel(frame_);
  title_->SetParent(frame_);
  title_->SetAlign(TAlign::alTop);
  title_->SetHeight(22);
  title_->SetBevelOuter(TPanelBevel::bvNone);
  title_->SetColor(kTitleColour);
  title_->Font().SetColor(clWhite);
  title_->Font().SetStyle(fsBold);
  title_->SetCaption(root_name);
  surface_ = new TPanel(frame_);
  surface_->SetName("DesignSurface");
  surface_->SetParent(frame_);
  surface_->SetAlign(TAlign::alClient);
  surface_->SetBevelOuter(TPanelBevel::bvNone);
  surface_->SetColor(kind == TRootKind::kDataModule ? clWhite : clBtnFace);
  surface_->OnMouseDown = [this](TComponent*, TMouseButton button, TShiftState, int x, int y) {
    if (button == TMouseButton::mbLeft) MouseDownOn(root_, x, y);
  };
  root_->view_ = surface_;
  // Set directly and not through Select, so the site is not called back while the module is still
  // being constructed.
  selected_ = root_;
  frame_->Show();
}

TModule::~TModule() {
  delete frame_;  // the rectangles first: their handlers reach the components
  delete root_;
}

// A null component selects the root, so there is always a selection. The site is told even when
// the selection stays the same.
void TModule::Select(TDesignedComponent* component) {
  selected_ = component != nullptr ? component : root_;
  ShowSelection();
  if (site_.selection_changed) site_.selection_changed();
}

TDesignedComponent* TModule::Find(std::string_view name) const {
  if (name.empty() || SameText(name, root_->Name())) return root_;
  for (TDesignedComponent* component : components_)
    if (SameText(component->Name(), name)) return component;
  return nullptr;
}

// Compares addresses only and never reads through the pointer; null gives false.
bool TModule::Holds(const TComponent* component) const {
  return component == root_ ||
         std::find(components_.begin(), components_.end(), component) != components_.end();
}

// Drops the leading T and counts up to the first free name: a second TButton becomes Button2 while
// Button1 exists. Find also checks the root and ignores case, so a TForm placed on Form1 becomes
// Form2.
std::string TModule::UniqueName(std::string_view class_name) const {
  std::string base(class_name);
  if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
  for (int n = 1;; ++n) {
    std::string name = base + std::to_string(n);
    if (Find(name) == nullptr) return name;
  }
}

// Children of the root go on the surface; children of any other container go on that container's
// own panel.
TWinControl* TModule::ClientOf(TDesignedComponent* component) const {
  if (component == root_) return surface_;
  return dynamic_cast<TWinControl*>(component->view_);
}

TRect TModule::Place(TDesignedComponent* container, const TToolSpec* tool, TToolKind kind) const {
  const int width = tool ? tool->width : 75;
  const int height = tool ? tool->height : 25;
  if (kind == TToolKind::kComponent || kind == TToolKind::kFrame) {
    // Icons of non-visual components: rows from the top-left on a data module,
    // from the bottom-left on a form or frame, so that they keep out of the
    // controls' cascade.
    const TRect client = root_->bounds_;
    // At least one icon per row, since the next two lines divide by this.
    const int per_row = std::max(1, (client.Width() - kMargin) / kIconPitch);
    const int column = icons_ % per_row;
    const int row = icons_ / per_row;
    const int x = kMargin + column * kIconPitch;
    // Rows on a form or frame grow upwards and stop at the top margin, while rows on a data module
    // grow downwards without a limit.
    const int y =
        kind_ == TRootKind::kDataModule
            ? kMargin + row * kIconPitch
            : std::max(kMargin, client.Height() - kMargin - kGlyphSize - row * kIconPitch);
    return Bounds(x, y, kGlyphSize, kGlyphSize);
  }
  // Controls: a cascade from (8, 8) in steps of 16 pixels, one step per
  // control already in the container, starting over when the next step would
  // leave the container's client area.
  const TRect client = container->bounds_;
  const int fit_x = (client.Width() - width - kMargin) / kCascadeStep + 1;
  const int fit_y = (client.Height() - height - kMargin) / kCascadeStep + 1;
  // A 75 by 25 control on a 480 by 320 form fits 25 steps across and 18 down, so 18 are used:
  // offsets run from 8 to 280 and the nineteenth control is back at 8. A control too large for its
  // container gives one step, always at 8.
  const int steps = std::max(1, std::min(fit_x, fit_y));
  const int offset = kMargin + kCascadeStep * (container->children_ % steps);
  return Bounds(offset, offset, width, height);
}

TDesignedComponent* TModule::Create(TDesignedComponent* container, const std::string& type_name,
                                    int x, int y, int width, int height) {
  TClass cls = FindClass(type_name);
  // A class on the palette takes its kind and default size from its tool. Otherwise descent from
  // either control group root makes it a plain control, and anything else is a non-visual
  // component.
  const TPaletteTool* tool = site_.find_tool ? site_.find_tool(cls->ClassName()) : nullptr;
  TToolKind kind = TToolKind::kComponent;
  if (tool != nullptr)
    kind = tool->spec.kind;
  else if (cls->InheritsFrom(VclGroupRoot()) || cls->InheritsFrom(ClxGroupRoot()))
    kind = TToolKind::kControl;
  const bool visual = kind == TToolKind::kControl || kind == TToolKind::kContainer;
  if (visual && kind_ == TRootKind::kDataModule)
    throw Exception("Controls cannot be added to a data module");
  TDesignedComponent* place = container != nullptr ? container : root_;
  // Checked before the climb below, which reads the container's fields.
  if (!Holds(place)) throw Exception("The container is not on the designed root");
  if (visual) {
    while (place != root_ && !place->IsContainer()) place = place->container_;
  } else {
    place = root_;
  }
  const TRect asked = Bounds(x, y, width, height);
  TRect bounds;
  if (x == 0 && y == 0 && width == 0 && height == 0) {
    bounds = Place(place, tool ? &tool->spec : nullptr, kind);
  } else {
    // A width or height that is not positive falls back to the tool's, or to 75 by 25 without a
    // tool. Non-visual components keep the glyph size whatever was asked.
    const int w = !visual ? kGlyphSize : width > 0 ? width : tool ? tool->spec.width : 75;
    const int h = !visual ? kGlyphSize : height > 0 ? height : tool ? tool->spec.height : 25;
    bounds = Bounds(x, y, w, h);
  }
  return Make(place, cls, kind, tool ? &tool->spec : nullptr, bounds, asked, false);
}

// Expects a container already resolved by the caller: the root for a non-visual component, the
// root or a real container for a control. The root owns the component and the frame owns its view,
// so each is freed with its owner.
TDesignedComponent* TModule::Make(TDesignedComponent* container, TClass cls, TToolKind kind,
                                  const TToolSpec* tool, TRect bounds, TRect asked, bool dropped) {
  auto* component = new TDesignedComponent(root_, cls, kind);
  component->SetName(UniqueName(cls->ClassName()));
  component->container_ = container;
  component->bounds_ = bounds;
  TWinControl* client = ClientOf(container);
  if (component->IsVisual()) {
    auto* view = new TPanel(frame_);
    view->SetParent(client);
    view->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    view->SetBevelOuter(TPanelBevel::bvRaised);
    view->SetCaption(component->Name());
    view->OnMouseDown = [this, component](TComponent*, TMouseButton button, TShiftState, int x,
                                          int y) {
      if (button == TMouseButton::mbLeft) MouseDownOn(component, x, y);
    };
    component->view_ = view;
    ++container->children_;
  } else {
    auto* view = new TSpeedButton(frame_);
    view->SetParent(surface_);
    view->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    view->SetHint(component->Name());
    view->SetShowHint(true);
    if (const TPaletteTool* found = site_.find_tool ? site_.find_tool(cls->ClassName()) : nullptr) {
      view->Glyph().Assign(*found->glyph);
      view->GlyphChanged();
    }
    // A press on an icon selects it even while a palette tool is selected; the tool is not dropped
    // and stays selected.
    view->OnMouseDown = [this, component](TComponent*, TMouseButton button, TShiftState, int, int) {
      if (button == TMouseButton::mbLeft) Select(component);
    };
    component->view_ = view;
    ++icons_;
  }
  (void)tool;
  components_.push_back(component);
  created_.push_back({std::string(cls->ClassName()), component->Name(), container->Name(),
                      bounds.Left, bounds.Top, bounds.Width(), bounds.Height(), asked.Left,
                      asked.Top, asked.Width(), asked.Height(), dropped});
  // Comes after the component has joined components_, because ShowSelection highlights only what
  // is in that list.
  Select(component);
  return component;
}

void TModule::MouseDownOn(TDesignedComponent* target, int x, int y) {
  const TPaletteTool* tool = site_.selected_tool ? site_.selected_tool() : nullptr;
  if (tool == nullptr) {
    Select(target);
    return;
  }
  // A drop: the tool is used once, then the arrow is back (also when it fails).
  struct TArrowBack {
    const TDesignerSite& site;
    // Runs when the function is left, by return or by exception, and so after Make has finished
    // with the tool.
    ~TArrowBack() {
      if (site.select_arrow) site.select_arrow();
    }
  } arrow_back{site_};
  // The point in the client area of the container that takes the component.
  TDesignedComponent* place = target;
  // Each step up adds the position of the component being left: a press at (5, 6) on a button at
  // (24, 24) becomes (29, 30) in the form.
  while (place != root_ && !place->IsContainer()) {
    x += place->bounds_.Left;
    y += place->bounds_.Top;
    place = place->container_;
  }
  const TToolKind kind = tool->spec.kind;
  if (kind == TToolKind::kFrame) throw Exception("There are no frames in the project to insert");
  TClass cls = FindClass(tool->spec.name);
  const bool visual = kind == TToolKind::kControl || kind == TToolKind::kContainer;
  if (visual && kind_ == TRootKind::kDataModule)
    throw Exception("Controls cannot be added to a data module");
  if (!visual) {
    // Icons go on the root: the point in the root's client area.
    while (place != root_) {
      x += place->bounds_.Left;
      y += place->bounds_.Top;
      place = place->container_;
    }
  }
  const int width = visual ? tool->spec.width : kGlyphSize;
  const int height = visual ? tool->spec.height : kGlyphSize;
  // A drop supplies only a point, so the asked size is recorded as 0 by 0 beside the real bounds.
  Make(place, cls, kind, &tool->spec, Bounds(x, y, width, height), Bounds(x, y, 0, 0), true);
}

void TModule::ShowSelection() {
  auto show = [this](TDesignedComponent* component) {
    const bool selected = component == selected_;
    if (auto* panel = dynamic_cast<TPanel*>(component->view_)) {
      if (component != root_) panel->SetColor(selected ? kSelectedColour : clBtnFace);
    } else if (auto* button = dynamic_cast<TSpeedButton*>(component->view_)) {
      button->SetDown(selected);
    }
  };
  for (TDesignedComponent* component : components_) show(component);
  // The root has no highlight of its own; its title bar is dark blue while it is selected and a
  // paler grey-blue while a component is.
  title_->SetColor(selected_ == root_ ? kTitleColour : 0x00A08070);
}

// The count rises even if the window was already in front. The constructor's own Show is not
// counted.
void TModule::BringForward() {
  frame_->Show();
  frame_->BringToFront();
  ++shown_count_;
}

}  // namespace quz::idehost
