#ifndef PIPKIN_UI_MESSAGE_BOXES_H_
#define PIPKIN_UI_MESSAGE_BOXES_H_

#include <gtkmm.h>

#include <string>

namespace pipkin {

enum class MessageKind {
  kRefusal,   // OK, stop icon
  kNotice,    // OK, exclamation icon
  kQuestion,  // Yes and No, stop icon, No the default
  kPlain,     // OK, no icon
};

enum class MessageAnswer { kOk, kYes, kNo };

inline constexpr char kDefaultMessageTitle[] = "Pipkin";

// What the user must know is said in a modal message box; the caller goes on
// only after it has closed. Windows ask through this so that tests can
// answer with a script.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual MessageAnswer Show(
      Gtk::Window* parent, MessageKind kind, const std::string& text,
      const std::string& title = kDefaultMessageTitle) = 0;
};

// The boxes a user sees: GTK message dialogs.
class GtkMessageBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(Gtk::Window* parent, MessageKind kind,
                     const std::string& text,
                     const std::string& title = kDefaultMessageTitle) override;
};

}  // namespace pipkin

#endif  // PIPKIN_UI_MESSAGE_BOXES_H_
