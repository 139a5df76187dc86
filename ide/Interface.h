// The interface model of the IDE's facilities: reference-counted interfaces
// found by identifier (QueryInterface), and Ptr, which holds one reference.
// Identifiers are the braced GUID texts the IDE publishes, compared without
// regard to case; the ones of our own making say so where they are defined.
#pragma once

#include <cctype>
#include <string_view>
#include <utility>

namespace quz::ide {

struct TGUID {
  std::string_view text;
  bool operator==(const TGUID& other) const noexcept {
    if (text.size() != other.text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(text[i])) !=
          std::toupper(static_cast<unsigned char>(other.text[i])))
        return false;
    return true;
  }
};

class IInterface {
 public:
  // The interface `iid` of this object with one reference taken for the
  // caller, or nullptr when the object has none.
  virtual void* QueryInterface(const TGUID& iid) = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;

 protected:
  virtual ~IInterface() = default;
};

// Holds one reference; copies take another, destruction gives it back.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  // Takes a new reference on `p`.
  explicit Ptr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  // Takes over a reference the caller already holds (QueryInterface's).
  static Ptr Adopt(T* p) {
    Ptr r;
    r.p_ = p;
    return r;
  }
  Ptr(const Ptr& o) : Ptr(o.p_) {}
  Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ptr(const Ptr<U>& o) : Ptr(static_cast<T*>(o.get())) {}
  Ptr& operator=(Ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ptr() { reset(); }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The interface I of `object` (I::IID), or an empty Ptr.
template <class I>
Ptr<I> Supports(IInterface* object) {
  if (object == nullptr) return {};
  return Ptr<I>::Adopt(static_cast<I*>(object->QueryInterface(I::IID)));
}
template <class I, class T>
Ptr<I> Supports(const Ptr<T>& object) {
  return Supports<I>(static_cast<IInterface*>(object.get()));
}

// The reference counting of an object that implements interfaces (a host's
// services, modules, editors): the count starts at 0, so the Ptr that first
// holds the object takes the first reference, and the object deletes itself
// at the last Release. A QueryInterface answers with Answer<I>(), which takes
// the caller's reference. Not thread-safe: the IDE's objects live on its main
// thread.
template <class... Interfaces>
class TInterfaced : public Interfaces... {
 public:
  int AddRef() override { return ++refs_; }
  int Release() override {
    const int left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~TInterfaced() = default;
  template <class I>
  void* Answer() {
    AddRef();
    return static_cast<I*>(this);
  }

 private:
  int refs_ = 0;
};

}  // namespace quz::ide
