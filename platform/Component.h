// A small component base in the shape of the class library's: an optional
// owner that destroys what it owns, a name, removal notifications to the
// components that asked for them, and a designer flag (false at run time).
// What a component does with a notification is its own business.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quz {

class TComponent;

// An event that only says who fired it.
using TNotifyEvent = std::function<void(TComponent* sender)>;

enum class TOperation { opInsert, opRemove };

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return owner_; }
  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // The components this one owns, in the order they were made.
  int ComponentCount() const noexcept { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }

  // True only while the component runs inside the IDE's designer; a program
  // never sets it, tests do to reach the designer-only paths.
  bool Designing() const noexcept { return designing_; }
  void SetDesigning(bool designing) noexcept { designing_ = designing; }

  // Asks to be told (Notification with opRemove) when `component` goes away,
  // and the reverse: `component` is told when this one goes. Both sides drop
  // the link when either is destroyed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // True from the start of destruction on: the component is going away and
  // must not be linked to again.
  bool Destroying() const noexcept { return destroying_; }

 protected:
  // Told when a component this one owns or asked about is inserted or
  // removed. Removal arrives while the removed component is being destroyed:
  // compare its address, do not call it.
  virtual void Notification(TComponent* component, TOperation operation);

  // Sends the removal notifications and leaves the owner while the whole
  // object is still alive. Destructors of derived classes that want their
  // partners told before their own teardown call it first; the base
  // destructor calls it in any case (a second call does nothing).
  void BeginDestroy() noexcept;

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void DropLink(TComponent* component) noexcept;

  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  // Components to tell when this one goes (links are kept on both sides).
  std::vector<TComponent*> free_notifies_;
  bool designing_ = false;
  bool destroying_ = false;
  bool notified_ = false;
};

}  // namespace quz
