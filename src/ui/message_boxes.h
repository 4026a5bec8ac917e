#ifndef PIPKIN_UI_MESSAGE_BOXES_H_
#define PIPKIN_UI_MESSAGE_BOXES_H_

#include <gtkmm.h>

#include <functional>
#include <memory>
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

// Called once with the answer, when the box has closed. Empty for a notice
// that nothing waits on.
using MessageAnswered = std::function<void(MessageAnswer)>;

// What the user must know is said in a modal message box; what depends on
// the answer goes on only after it has closed. Windows ask through this so
// that tests can answer with a script.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows the box, modal over `parent`, and returns at once: the handling
  // goes on in `answered`. The handler that opened it has returned by then,
  // so that a button pressed through the accessibility bus gives the bus
  // back while the box is up.
  virtual void Open(Gtk::Window* parent, MessageKind kind,
                    const std::string& text, MessageAnswered answered,
                    const std::string& title = kDefaultMessageTitle) = 0;
};

// The boxes a user sees: GTK message dialogs.
class GtkMessageBoxes : public MessageBoxes {
 public:
  GtkMessageBoxes();
  ~GtkMessageBoxes() override;

  void Open(Gtk::Window* parent, MessageKind kind, const std::string& text,
            MessageAnswered answered,
            const std::string& title = kDefaultMessageTitle) override;

 private:
  struct OpenBoxes;
  std::unique_ptr<OpenBoxes> open_;
};

}  // namespace pipkin

#endif  // PIPKIN_UI_MESSAGE_BOXES_H_
