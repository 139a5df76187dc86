// The class registry with its groups, and published properties reached by
// name. One registry per process (this library is shared by the host and
// every package it loads).
#include "Classes.h"

#include <algorithm>
#include <map>

#include "Format.h"
#include "StringList.h"

namespace quz {

namespace {

// Keeps the process's list of class descriptors and gives access to published properties by name.
// A class lookup runs from FindClass through GetClass to GroupOf, which works the group out anew
// from the parent links, so a group started after a class was registered still takes that class
// in. Property access passes through Require, which checks existence and kind, and then calls the
// accessor stored in the TPropInfo. The registry holds bare descriptor pointers, so a descriptor
// has to be unregistered before it goes away.
struct Registry {
  std::vector<TClass> group_roots;  // in the order started
  std::vector<TClass> classes;      // in the order registered
  TClass active = nullptr;
};

// Built on first use, so static initialisers in other files can register classes whatever order
// they run in.
Registry& Classes() {
  static Registry registry;
  return registry;
}

// The group of a class: the root of the nearest started group it derives
// from, nullptr for none.
TClass GroupOf(TClass cls) {
  const Registry& registry = Classes();
  // Starts at the class itself, so a root belongs to its own group. With TControl and TWinControl
  // both started, TToolBar belongs to TWinControl, which the walk reaches first.
  for (TClass c = cls; c != nullptr; c = c->parent)
    if (std::find(registry.group_roots.begin(), registry.group_roots.end(), c) !=
        registry.group_roots.end())
      return c;
  return nullptr;
}

}  // namespace

void StartClassGroup(TClass root) {
  Registry& registry = Classes();
  if (root == nullptr) return;
  if (std::find(registry.group_roots.begin(), registry.group_roots.end(), root) ==
      registry.group_roots.end())
    registry.group_roots.push_back(root);
  // The first group started becomes active without an ActivateClassGroup call. The same happens to
  // the next one started after ActivateClassGroup(nullptr).
  if (registry.active == nullptr) registry.active = root;
}

TClass ActivateClassGroup(TClass root) {
  Registry& registry = Classes();
  const TClass previous = registry.active;
  // `root` may be any class inside a group; what gets stored is that group's root. An unknown
  // group throws before the active one is touched, and nullptr leaves no group active, so passing
  // the returned value back restores the earlier state.
  TClass group = root != nullptr ? GroupOf(root) : nullptr;
  if (root != nullptr && group == nullptr)
    throw EClassNotFound(Format("Class group %.*s not found", static_cast<int>(root->name.size()),
                                root->name.data()));
  registry.active = group;
  return previous;
}

TClass ActiveClassGroup() { return Classes().active; }

void RegisterClass(TClass cls) {
  Registry& registry = Classes();
  if (cls == nullptr) return;
  // Duplicates are told by pointer, not by name. Two descriptors of one name can both be in the
  // list, and GetClass then prefers the one registered earlier if their groups rank the same.
  if (std::find(registry.classes.begin(), registry.classes.end(), cls) == registry.classes.end())
    registry.classes.push_back(cls);
}

void UnregisterClass(TClass cls) {
  Registry& registry = Classes();
  // Does nothing for a class that is not registered. Group roots are kept apart, so a started
  // group outlives the unregistering of its root.
  registry.classes.erase(std::remove(registry.classes.begin(), registry.classes.end(), cls),
                         registry.classes.end());
}

TClass GetClass(std::string_view name) {
  const Registry& registry = Classes();
  // The active group's class wins over one of no group of the same name.
  TClass ungrouped = nullptr;
  // If an ungrouped TFoo comes first and the active group's TFoo second, the first is only
  // remembered and the second returned. A TFoo of another group is passed over, and with no active
  // group just ungrouped classes can match.
  for (TClass cls : registry.classes) {
    if (!SameText(cls->name, name)) continue;
    const TClass group = GroupOf(cls);
    if (group != nullptr && group == registry.active) return cls;
    if (group == nullptr && ungrouped == nullptr) ungrouped = cls;
  }
  return ungrouped;
}

TClass FindClass(std::string_view name) {
  TClass cls = GetClass(name);
  if (cls == nullptr)
    throw EClassNotFound(
        Format("Class %.*s not found", static_cast<int>(name.size()), name.data()));
  return cls;
}

// ---------------------------------------------------------------- properties

TPublished::~TPublished() = default;

const TPropInfo* TPublished::GetPropInfo(std::string_view name) const {
  // The result points into props_, so a later Publish that makes the vector grow invalidates it.
  for (const TPropInfo& info : props_)
    if (SameText(info.name, name)) return &info;
  return nullptr;
}

std::vector<std::string> TPublished::PropNames() const {
  std::vector<std::string> names;
  for (const TPropInfo& info : props_) names.push_back(info.name);
  return names;
}

void TPublished::Publish(TPropInfo info) {
  // Publishing a name again replaces the entry in place, so a derived class can redefine a
  // property without changing the order PropNames gives.
  for (TPropInfo& existing : props_)
    if (SameText(existing.name, info.name)) {
      existing = std::move(info);
      return;
    }
  props_.push_back(std::move(info));
}

namespace {

std::string ClassNameOf(const TComponent* instance) {
  return instance != nullptr ? std::string(instance->ClassName()) : std::string("nil");
}

const TPropInfo& Require(const TComponent* instance, std::string_view name, TTypeKind kind) {
  // TComponent and TPublished are separate bases, so this casts across the object. A null instance
  // or one without TPublished gives nullptr and ends as a missing property, with "nil" as the
  // class name for null.
  const auto* published = dynamic_cast<const TPublished*>(instance);
  const TPropInfo* info = published != nullptr ? published->GetPropInfo(name) : nullptr;
  if (info == nullptr)
    throw EPropertyError(Format("Property %.*s does not exist in %s", static_cast<int>(name.size()),
                                name.data(), ClassNameOf(instance).c_str()));
  if (info->kind != kind)
    throw EPropertyError(Format("Property %s of %s is not of the requested kind",
                                info->name.c_str(), ClassNameOf(instance).c_str()));
  return *info;
}

}  // namespace

int64_t GetOrdProp(const TComponent* instance, std::string_view name) {
  const TPropInfo& info = Require(instance, name, TTypeKind::tkInteger);
  // The kind can match while the accessor is empty; calling an empty std::function would raise
  // std::bad_function_call instead of an EPropertyError.
  if (!info.get_ord)
    throw EPropertyError(Format("Property %s of %s cannot be read", info.name.c_str(),
                                ClassNameOf(instance).c_str()));
  return info.get_ord();
}

void SetOrdProp(TComponent* instance, std::string_view name, int64_t value) {
  const TPropInfo& info = Require(instance, name, TTypeKind::tkInteger);
  if (!info.set_ord)
    throw EPropertyError(
        Format("Property %s of %s is read-only", info.name.c_str(), ClassNameOf(instance).c_str()));
  info.set_ord(value);
}

std::string GetStrProp(const TComponent* instance, std::string_view name) {
  const TPropInfo& info = Require(instance, name, TTypeKind::tkString);
  if (!info.get_str)
    throw EPropertyError(Format("Property %s of %s cannot be read", info.name.c_str(),
                                ClassNameOf(instance).c_str()));
  return info.get_str();
}

TComponent* GetObjectProp(const TComponent* instance, std::string_view name) {
  const TPropInfo& info = Require(instance, name, TTypeKind::tkClass);
  if (!info.get_obj)
    throw EPropertyError(Format("Property %s of %s cannot be read", info.name.c_str(),
                                ClassNameOf(instance).c_str()));
  return info.get_obj();
}

bool IsPublishedProp(const TComponent* instance, std::string_view name) {
  const auto* published = dynamic_cast<const TPublished*>(instance);
  return published != nullptr && published->GetPropInfo(name) != nullptr;
}

}  // namespace quz
