#ifndef PIPKIN_TESTS_SUPPORT_OWN_SESSION_H_
#define PIPKIN_TESTS_SUPPORT_OWN_SESSION_H_

#include <glib.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace pipkin::testing {

// A session of one test program's own, as a desktop gives a user's
// programs: a home with its XDG directories, a runtime directory, and a
// session bus whose services (the accessibility bus among them) start in
// that environment and end with the bus. Without a bus of its own, a
// program started where there is none asks dbus-launch, where installed,
// for the bus of the display: one bus for every test program on it, whose
// accessibility bus lives in the home of the first, gone with it.
class OwnSession {
 public:
  // Points the environment at the new home. Before anything asks GLib for
  // these: it reads them once.
  OwnSession();
  OwnSession(const OwnSession&) = delete;
  OwnSession& operator=(const OwnSession&) = delete;
  // Ends the bus and what it started.
  ~OwnSession();

  // Starts the session bus and names it in the environment; the reason
  // when it could not.
  std::optional<std::string> StartBus();

  const TempDir& home() const { return home_; }

 private:
  TempDir home_;
  // The process that keeps the bus, and the pipe that keeps it going.
  GPid keeper_ = 0;
  int keeper_input_ = -1;
};

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_OWN_SESSION_H_
