#include "base/timer.h"

namespace pipkin {

Timer::Timer(unsigned interval_ms, bool enabled)
    : interval_ms_(interval_ms), enabled_(enabled) {
  Restart();
}

Timer::~Timer() { source_.disconnect(); }

void Timer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void Timer::SetInterval(unsigned interval_ms) {
  interval_ms_ = interval_ms;
  Restart();
}

void Timer::Restart() {
  ++generation_;
  source_.disconnect();
  if (enabled_ && interval_ms_ > 0) {
    source_ = Glib::signal_timeout().connect(
        sigc::mem_fun(*this, &Timer::OnTimeout), interval_ms_);
  }
}

bool Timer::OnTimeout() {
  // The handler may change the interval or switch the timer off; the source
  // running now must then end, a new one having taken its place.
  unsigned generation = generation_;
  tick_.emit();
  return generation == generation_;
}

}  // namespace pipkin
