// The component base: ownership, removal notifications and the designer flag.
// Owned components are made with new; the owner deletes them, last made first.
#include "Component.h"

#include <algorithm>
#include <mutex>

#include "StringList.h"

namespace quz {

namespace {

void Erase(std::vector<TComponent*>& list, TComponent* component) {
  list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

}  // namespace

bool TClassInfo::InheritsFrom(const TClassInfo* other) const noexcept {
  for (const TClassInfo* c = this; c != nullptr; c = c->parent)
    if (c == other) return true;
  return false;
}

const TClassInfo TComponent::kClass{"TComponent", nullptr};

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  std::lock_guard guard(links_lock_);
  for (TComponent* component : components_)
    if (SameText(component->name_, name)) return component;
  return nullptr;
}

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  BeginDestroy();
  // Each owned component leaves this list as its own destruction begins.
  for (;;) {
    TComponent* last = nullptr;
    {
      std::lock_guard guard(links_lock_);
      if (components_.empty()) break;
      last = components_.back();
    }
    delete last;
    std::lock_guard guard(links_lock_);
    Erase(components_, last);  // in case its destructor could not reach us
  }
}

void TComponent::BeginDestroy() noexcept {
  if (notified_) return;
  notified_ = true;
  // A partner told of our removal may drop further links, so work on a copy,
  // taken together with the flag that stops new links.
  std::vector<TComponent*> partners;
  {
    std::lock_guard guard(links_lock_);
    destroying_.store(true, std::memory_order_release);
    partners = std::move(free_notifies_);
    free_notifies_.clear();
  }
  for (TComponent* partner : partners) {
    partner->DropLink(this);
    partner->Notification(this, TOperation::opRemove);
  }
  if (owner_ != nullptr) {
    TComponent* owner = owner_;
    owner_ = nullptr;
    owner->RemoveComponent(this);
  }
}

void TComponent::InsertComponent(TComponent* component) {
  {
    std::lock_guard guard(links_lock_);
    components_.push_back(component);
  }
  component->owner_ = this;
  component->designing_ = designing_;
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  {
    std::lock_guard guard(links_lock_);
    Erase(components_, component);
  }
  Notification(component, TOperation::opRemove);
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  std::scoped_lock guard(links_lock_, component->links_lock_);
  if (destroying_ || component->destroying_) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end())
    free_notifies_.push_back(component);
  if (std::find(component->free_notifies_.begin(), component->free_notifies_.end(), this) ==
      component->free_notifies_.end())
    component->free_notifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  std::scoped_lock guard(links_lock_, component->links_lock_);
  Erase(free_notifies_, component);
  Erase(component->free_notifies_, this);
}

void TComponent::DropLink(TComponent* component) noexcept {
  std::lock_guard guard(links_lock_);
  Erase(free_notifies_, component);
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace quz
