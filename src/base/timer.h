#ifndef PIPKIN_BASE_TIMER_H_
#define PIPKIN_BASE_TIMER_H_

#include <glibmm/main.h>
#include <sigc++/sigc++.h>

namespace pipkin {

// A repeating timer on the main loop with an interval and an on/off switch.
// Changing the interval of a running timer starts the new interval from
// now.
class Timer {
 public:
  Timer(unsigned interval_ms, bool enabled);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  void SetEnabled(bool enabled);
  void SetInterval(unsigned interval_ms);
  bool enabled() const { return enabled_; }
  unsigned interval() const { return interval_ms_; }

  sigc::signal<void()>& signal_tick() { return tick_; }

 private:
  void Restart();
  bool OnTimeout();

  unsigned interval_ms_;
  bool enabled_;
  unsigned generation_ = 0;
  sigc::connection source_;
  sigc::signal<void()> tick_;
};

}  // namespace pipkin

#endif  // PIPKIN_BASE_TIMER_H_
