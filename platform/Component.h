// A small component base in the shape of the class library's: an optional
// owner that destroys what it owns, a name, removal notifications to the
// components that asked for them, and a designer flag (false at run time).
// What a component does with a notification is its own business.
//
// Threads: the owner list and the removal-notification links may be changed
// from several threads at once (statements made and released on one shared
// transaction). Each component guards its own two lists with a small mutex
// of its own, links_lock_. It is a leaf lock: it is held only while a list is
// read or changed, never while Notification or any other component's code
// runs, and no other lock is taken under it, so it stays outside the lock
// order of the database components (statement, transaction, database,
// client library) and cannot deadlock with it. A link touches two lists;
// both mutexes are taken together (std::scoped_lock avoids the order
// problem), so a link is made or dropped on both sides at once. Taking the
// partner's component lock instead would have put TComponent into the
// database layer's lock order and made every link a possible inversion.
// Destroying a component while another thread still links to it remains the
// caller's fault: the partner must be alive when FreeNotification is called.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quz {

class TComponent;

// A class as a value, in the way of the class library's class references: a
// name and the parent class. Only classes that want to be seen by name (the
// class registry, a designer asking for a root's parent class) describe
// themselves; the rest answer TComponent's own.
struct TClassInfo {
  std::string_view name;
  const TClassInfo* parent = nullptr;

  std::string_view ClassName() const noexcept { return name; }
  const TClassInfo* ClassParent() const noexcept { return parent; }
  // True when this class is `other` or derives from it.
  bool InheritsFrom(const TClassInfo* other) const noexcept;
};
using TClass = const TClassInfo*;

// An event that only says who fired it.
using TNotifyEvent = std::function<void(TComponent* sender)>;

enum class TOperation { opInsert, opRemove };

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // TComponent's own class record; derived classes that want a name of
  // their own override ClassType.
  static const TClassInfo kClass;
  virtual TClass ClassType() const noexcept { return &kClass; }
  std::string_view ClassName() const noexcept { return ClassType()->name; }

  TComponent* Owner() const noexcept { return owner_; }
  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // A number free for the component's user.
  long Tag() const noexcept { return tag_; }
  void SetTag(long tag) noexcept { tag_ = tag; }

  // The owned component of that name (compared without regard to ASCII
  // case), or nullptr.
  TComponent* FindComponent(std::string_view name) const;

  // The components this one owns, in the order they were made. The
  // accessors read the list without the lock: a caller that walks it must
  // not make or release owned components on other threads meanwhile.
  int ComponentCount() const noexcept { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }

  // True only while the component runs inside the IDE's designer; a program
  // never sets it, tests do to reach the designer-only paths.
  bool Designing() const noexcept { return designing_; }
  void SetDesigning(bool designing) noexcept { designing_ = designing; }

  // Asks to be told (Notification with opRemove) when `component` goes away,
  // and the reverse: `component` is told when this one goes. Both sides drop
  // the link when either is destroyed. Safe to call from several threads
  // (takes the two components' link mutexes, nothing else).
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // True from the start of destruction on: the component is going away and
  // must not be linked to again.
  bool Destroying() const noexcept { return destroying_.load(std::memory_order_acquire); }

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
  long tag_ = 0;
  std::vector<TComponent*> components_;
  // Components to tell when this one goes (links are kept on both sides).
  std::vector<TComponent*> free_notifies_;
  // Guards components_, free_notifies_ and the change of destroying_; see
  // the head of the file.
  mutable std::mutex links_lock_;
  bool designing_ = false;
  std::atomic<bool> destroying_{false};
  bool notified_ = false;
};

}  // namespace quz
