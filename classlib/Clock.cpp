// The real clock (a QTimer per armed timer) and the manual clock of tests.
#include "Clock.h"

#include <QTimer>
#include <algorithm>
#include <limits>
#include <map>
#include <memory>

#include "ExtCtrls.h"
#include "Tick.h"

namespace quz {

TTimerClock::~TTimerClock() = default;

namespace {

// Each armed timer has its own QTimer. A QTimer is stopped at once and
// deleted later, as Stop may come from inside its own timeout (a handler that
// disables its timer).
class TRealClock : public TTimerClock {
 public:
  ~TRealClock() override {
    for (auto& [timer, qtimer] : timers_) delete qtimer;
  }
  void Start(TTimer* timer, uint32_t interval_ms) override {
    Stop(timer);
    auto* qtimer = new QTimer();
    qtimer->setInterval(
        static_cast<int>(std::min<uint32_t>(interval_ms, std::numeric_limits<int>::max())));
    // The QTimer is the context: the connection dies with it, and it is
    // deleted when the timer stops or goes.
    QObject::connect(qtimer, &QTimer::timeout, qtimer, [timer] { timer->Fire(); });
    timers_[timer] = qtimer;
    qtimer->start();
  }
  void Stop(TTimer* timer) override {
    auto found = timers_.find(timer);
    if (found == timers_.end()) return;
    found->second->stop();
    found->second->deleteLater();
    timers_.erase(found);
  }

 private:
  std::map<TTimer*, QTimer*> timers_;
};

TTimerClock* manual_clock = nullptr;

TRealClock& RealClock() {
  static TRealClock* clock = new TRealClock();  // lives as long as the process
  return *clock;
}

}  // namespace

TTimerClock& CurrentClock() {
  if (manual_clock != nullptr) return *manual_clock;
  return RealClock();
}

TManualClock::TManualClock(uint32_t start_ticks) : now64_(start_ticks), now_(start_ticks) {
  manual_clock = this;
  SetTickSource([](void* context) { return static_cast<TManualClock*>(context)->now_; }, this);
}

TManualClock::~TManualClock() {
  if (manual_clock == this) manual_clock = nullptr;
  SetTickSource(nullptr, nullptr);
}

void TManualClock::Advance(uint32_t ms) {
  const uint64_t target = now64_ + ms;
  for (;;) {
    // The earliest due timer; of two due at once, the one armed first.
    auto next = armed_.end();
    for (auto it = armed_.begin(); it != armed_.end(); ++it)
      if (it->second.due <= target &&
          (next == armed_.end() || it->second.due < next->second.due ||
           (it->second.due == next->second.due && it->second.seq < next->second.seq)))
        next = it;
    if (next == armed_.end()) break;
    TTimer* timer = next->first;
    now64_ = next->second.due;
    now_ = static_cast<uint32_t>(now64_);
    next->second.due += next->second.interval;
    next->second.seq = ++seq_;
    timer->Fire();  // may stop, re-arm or free timers
  }
  now64_ = target;
  now_ = static_cast<uint32_t>(now64_);
}

void TManualClock::Start(TTimer* timer, uint32_t interval_ms) {
  interval_ms = std::max<uint32_t>(1, interval_ms);
  armed_[timer] = Arm{now64_ + interval_ms, interval_ms, ++seq_};
}

void TManualClock::Stop(TTimer* timer) { armed_.erase(timer); }

}  // namespace quz
