// The clock behind timers and the tick count. The real clock runs timers on
// QTimer and reads the monotonic tick count; a test installs a TManualClock,
// whose Advance moves the tick count and fires the due timers in time order,
// so that delays are exact and no test sleeps.
#pragma once

#include <cstdint>
#include <map>

namespace quz {

class TTimer;

class TTimerClock {
 public:
  virtual ~TTimerClock();
  // Arms `timer` to fire every `interval_ms` from now; re-arming restarts it.
  virtual void Start(TTimer* timer, uint32_t interval_ms) = 0;
  virtual void Stop(TTimer* timer) = 0;
};

// The clock timers use: the real one unless a manual clock is installed.
TTimerClock& CurrentClock();

class TManualClock : public TTimerClock {
 public:
  // Installs itself as the current clock and as the tick source, starting at
  // `start_ticks`. Only one may exist at a time.
  explicit TManualClock(uint32_t start_ticks = 100000);
  ~TManualClock() override;  // restores the real clock and tick count

  uint32_t Ticks() const noexcept { return now_; }
  // Moves time on by `ms`, firing every timer that falls due on the way, each
  // at its own due time (the tick count reads that time inside the handler).
  void Advance(uint32_t ms);

  void Start(TTimer* timer, uint32_t interval_ms) override;
  void Stop(TTimer* timer) override;
  bool Armed(const TTimer* timer) const { return armed_.count(const_cast<TTimer*>(timer)) != 0; }

 private:
  struct Arm {
    uint64_t due;
    uint32_t interval;
    uint64_t seq;  // arming order, the tie-break of timers due at once
  };
  uint64_t now64_;
  uint32_t now_;
  uint64_t seq_ = 0;
  std::map<TTimer*, Arm> armed_;
};

}  // namespace quz
