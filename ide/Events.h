// Events that several listeners subscribe to (the designer environment's
// package events): each listener is known by a receiver address, so that it
// can leave again.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace quz::ide {

class TEvent {
 public:
  using THandler = std::function<void()>;

  // A receiver already subscribed is not added twice.
  void Add(const void* receiver, THandler handler) {
    if (Has(receiver)) return;
    handlers_.emplace_back(receiver, std::move(handler));
  }
  void Remove(const void* receiver) {
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                   [&](const auto& h) { return h.first == receiver; }),
                    handlers_.end());
  }
  bool Has(const void* receiver) const {
    return std::any_of(handlers_.begin(), handlers_.end(),
                       [&](const auto& h) { return h.first == receiver; });
  }
  int Count() const noexcept { return static_cast<int>(handlers_.size()); }
  // Calls every handler, on a copy so that one may leave while it runs.
  void Fire() const {
    const auto handlers = handlers_;
    for (const auto& h : handlers) h.second();
  }

 private:
  std::vector<std::pair<const void*, THandler>> handlers_;
};

}  // namespace quz::ide
