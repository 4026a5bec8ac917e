/*
 * Builds the tab's three frames and passes on what the parent does there: the check boxes to the
 * two controls and the journal, a colour to set_footer_color_, the end of a grant to
 * grants_.end_now. The list of grants is not edited in place: RebuildGrants drops its rows and
 * makes them anew from grants_.in_force. After the constructor's own call it runs through
 * ShowGrants, which puts it off to the main loop and keeps the waiting call in rebuild_.
 */
#include "parental/general_tab.h"

#include <string>
#include <utility>

#include "ui/push_button_accessibility.h"

namespace pipkin {
namespace {

constexpr char kColorNotStoredText[] =
    "The colour could not be saved: the next start shows the colour before "
    "it.";

// Frames on the page; their controls stand relative to them.
constexpr int kControlFrameLeft = 225;
constexpr int kControlFrameTop = 225;
constexpr int kColorsFrameLeft = 225;
constexpr int kColorsFrameTop = 1425;
constexpr int kFrameWidth = 4515;
constexpr int kFrameHeight = 1140;

// The frames stand 60 apart: the colours' frame ends at 1425 + 1140 = 2565, and this one reaches
// down to 2625 + 1665 = 4290.
constexpr int kGrantsFrameTop = 2625;
constexpr int kGrantsFrameHeight = 1665;
constexpr char kNoGrantsText[] = "No grant is in force.";

// Index i means the same button here, in kColorButtonNames and in GeneralTab::kColors, so the
// three must keep one order. At 990 wide, the buttons leave gaps of 285.
constexpr std::array<int, 3> kColorButtonLefts = {375, 1650, 2925};
// What the buttons show, told to those who cannot see it.
constexpr std::array<const char*, 3> kColorButtonNames = {
    "Black footer", "Light blue footer", "Pink footer"};

}  // namespace

GeneralTab::GeneralTab(AddressControl& address_control,
                       TimeControl& time_control,
                       std::function<bool(Color)> set_footer_color,
                       MessageBoxes& message_boxes, Gtk::Window& dialog,
                       ActivityJournal& journal, Grants grants)
    : address_control_(address_control),
      time_control_(time_control),
      set_footer_color_(std::move(set_footer_color)),
      message_boxes_(message_boxes),
      dialog_(dialog),
      journal_(journal),
      grants_(std::move(grants)) {
  stop_addresses_box_.set_name("stop-addresses-box");
  stop_time_box_.set_name("stop-time-box");

  page_.Put(control_frame_, kControlFrameLeft, kControlFrameTop, kFrameWidth,
            kFrameHeight);
  page_.Put(stop_addresses_box_, kControlFrameLeft + 375,
            kControlFrameTop + 375, 3690, 240);
  page_.Put(stop_time_box_, kControlFrameLeft + 375, kControlFrameTop + 675,
            3690, 240);
  page_.Put(colors_frame_, kColorsFrameLeft, kColorsFrameTop, kFrameWidth,
            kFrameHeight);
  for (size_t i = 0; i < color_buttons_.size(); ++i) {
    Gtk::Button& button = color_buttons_[i];
    button.set_name("color-button-" + std::to_string(i));
    SetAccessibleName(button, kColorButtonNames[i]);
    color_styles_[i].Attach(button);
    color_styles_[i].Set(kColors[i], std::nullopt);
    page_.Put(button, kColorsFrameLeft + kColorButtonLefts[i],
              kColorsFrameTop + 450, 990, 315);
    button.signal_clicked().connect(
        [this, color = kColors[i]] { OnColorClicked(color); });
  }

  grants_frame_.set_name("grants-frame");
  page_.Put(grants_frame_, kControlFrameLeft, kGrantsFrameTop, kFrameWidth,
            kGrantsFrameHeight);
  // The list does not scroll sideways, so its rows have to fit the width; RebuildGrants wraps the
  // subjects for that.
  grants_scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  grants_scroll_.add(grants_list_);
  page_.Put(grants_scroll_, kControlFrameLeft + 150, kGrantsFrameTop + 300,
            kFrameWidth - 300, kGrantsFrameHeight - 450);
  no_grants_.set_text(kNoGrantsText);
  no_grants_.set_xalign(0);
  no_grants_.set_name("no-grants");
  // Shown or not by the list of grants alone, not by the dialog's showing.
  no_grants_.set_no_show_all(true);
  grants_list_.pack_start(no_grants_, Gtk::PACK_SHRINK);
  // Called directly, as no row exists yet whose click could be running.
  RebuildGrants();

  stop_addresses_box_.signal_toggled().connect([this] {
    // The signal comes after the box has changed, so this is the new state: checked means stopped.
    bool stopped = stop_addresses_box_.get_active();
    address_control_.SetAddressControlStopped(stopped);
    journal_.ParentalActionTaken(
        stopped ? ParentalAction::kAddressControlStopped
                : ParentalAction::kAddressControlRestarted);
  });
  stop_time_box_.signal_toggled().connect([this] {
    bool stopped = stop_time_box_.get_active();
    time_control_.SetTimeControlStopped(stopped);
    journal_.ParentalActionTaken(stopped
                                     ? ParentalAction::kTimeControlStopped
                                     : ParentalAction::kTimeControlRestarted);
  });
}

void GeneralTab::ShowGrants() {
  // A call already waiting will read the grants when it runs, so a second one would show nothing
  // more.
  if (rebuild_.connected()) return;
  rebuild_ = Glib::signal_idle().connect([this] {
    RebuildGrants();
    // False makes the call a single one; rebuild_ then counts as disconnected, and the next
    // ShowGrants can queue another.
    return false;
  });
}

void GeneralTab::RebuildGrants() {
  // Taken out of the list first, because clearing grant_rows_ destroys the widgets. That includes
  // the end buttons, so this must not run inside a click of one of them.
  for (const auto& row : grant_rows_) grants_list_.remove(row->box);
  grant_rows_.clear();
  std::vector<Grant> in_force;
  // With no function set the list stays empty, and the label for no grants shows.
  if (grants_.in_force) in_force = grants_.in_force();
  for (const Grant& grant : in_force) {
    auto row = std::make_unique<GrantRow>();
    std::string end =
        grants_.end_text ? grants_.end_text(grant.end) : std::string();
    row->subject.set_text(GrantSubject(grant));
    // The row is added to grant_rows_ only at the end of the loop, so the size is its index: the
    // first row has grant-subject-0, grant-until-0 and end-grant-0.
    row->subject.set_name("grant-subject-" +
                          std::to_string(grant_rows_.size()));
    row->subject.set_xalign(0);
    // A long address goes on over more lines: cut, two pages of a site
    // would read alike.
    row->subject.set_line_wrap(true);
    // An address may have no space to break at, so a line may also break inside a word.
    row->subject.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    row->subject.set_tooltip_text(row->subject.get_text());
    row->until.set_text("until " + end);
    row->until.set_name("grant-until-" + std::to_string(grant_rows_.size()));
    row->until.set_xalign(0);
    row->end_button.set_name("end-grant-" + std::to_string(grant_rows_.size()));
    // The grant is copied, since in_force ends with this method while the button lives on.
    row->end_button.signal_clicked().connect([this, grant] {
      if (grants_.end_now) grants_.end_now(grant);
      ShowGrants();
    });
    row->end_line.pack_start(row->until, Gtk::PACK_EXPAND_WIDGET);
    row->end_line.pack_end(row->end_button, Gtk::PACK_SHRINK);
    row->box.pack_start(row->subject, Gtk::PACK_SHRINK);
    row->box.pack_start(row->end_line, Gtk::PACK_SHRINK);
    grants_list_.pack_start(row->box, Gtk::PACK_SHRINK);
    // Rows made after the dialog was shown would otherwise stay hidden.
    row->box.show_all();
    // Only the pointer moves: the widgets keep their addresses, which GTK holds, when the vector
    // grows.
    grant_rows_.push_back(std::move(row));
  }
  no_grants_.set_visible(in_force.empty());
}

void GeneralTab::OnColorClicked(Color color) {
  // A false result means the colour was not saved, and the parent is told; with no function set a
  // click does nothing.
  if (set_footer_color_ && !set_footer_color_(color)) {
    message_boxes_.Open(&dialog_, MessageKind::kRefusal, kColorNotStoredText,
                        nullptr);
  }
}

}  // namespace pipkin
