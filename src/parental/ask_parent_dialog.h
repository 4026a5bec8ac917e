#ifndef PIPKIN_PARENTAL_ASK_PARENT_DIALOG_H_
#define PIPKIN_PARENTAL_ASK_PARENT_DIALOG_H_

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "ui/tool_dialog.h"

namespace pipkin {

// What a parent, at the child's side, allowed from the dialog.
struct AskParentChoice {
  enum class What { kNothing, kPage, kSite, kTime };
  enum class Length {
    k15Minutes,
    k30Minutes,
    kHour,
    kToday,
    kAlways,
    kRestOfBlock,
  };
  What what = What::kNothing;
  Length length = Length::k15Minutes;
};

// When a grant of `length` from `now` ends, in seconds since 1970: today's
// at the next local midnight, the block's at `blocked_time_end`. None for
// "always", which is a line of the list and no grant, and for the rest of
// a block that is not there.
std::optional<int64_t> GrantEnd(AskParentChoice::Length length, int64_t now,
                                std::optional<int64_t> blocked_time_end);

// What the parent may allow once the password verified: the page refused,
// or its site, for a while or always; or surfing in blocked time. Made
// anew for each showing.
class AskParentDialog : public ToolDialog {
 public:
  // `refused_address` empty: only time is offered. A block that does not
  // end within the week has no rest to give.
  AskParentDialog(Gtk::Window& owner, const std::string& refused_address,
                  const std::string& refused_host, bool time_blocked,
                  bool block_ends);

  // Once hidden: kNothing after Cancel or the close button.
  const AskParentChoice& choice() const { return choice_; }

 private:
  void Choose(AskParentChoice::What what, AskParentChoice::Length length);
  void PutSiteRow(int top);
  void PutTimeRow(int top, bool block_ends);
  struct LengthButton {
    Gtk::Button* button;
    const char* name;
    AskParentChoice::Length length;
  };
  // A row of buttons at `top`, each choosing its length of what `what`
  // says at its click.
  void PutLengths(std::initializer_list<LengthButton> buttons, int top,
                  std::function<AskParentChoice::What()> what);

  AskParentChoice choice_;

  Gtk::Label site_label_;
  Gtk::RadioButton this_page_{"This _page", true};
  Gtk::RadioButton this_site_;
  Gtk::Button site_15_minutes_{"15 minutes"};
  Gtk::Button site_hour_{"1 hour"};
  Gtk::Button site_today_{"Today"};
  Gtk::Button site_always_{"Always"};
  Gtk::Label time_label_;
  Gtk::Button time_15_minutes_{"15 minutes"};
  Gtk::Button time_30_minutes_{"30 minutes"};
  Gtk::Button time_hour_{"1 hour"};
  Gtk::Button time_rest_{"Rest of the block"};
  Gtk::Button cancel_button_{"Cancel"};
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_ASK_PARENT_DIALOG_H_
