/*
 * Offers the parent lengths of time for the refused site or for blocked time, and keeps the one
 * clicked. The constructor stacks the site row, the time row and Cancel downward from a running
 * `top`, and leaves out a row that has nothing to offer. Each length button ends in Choose, which
 * fills choice_ and hides the dialog. GrantEnd stands apart from the widgets: it turns a chosen
 * length into an end time.
 */
#include "parental/ask_parent_dialog.h"

#include "timecontrol/clock.h"

namespace pipkin {
namespace {

constexpr char kCaption[] = " Pipkin";
constexpr char kSiteText[] = "Let the child see it:";
constexpr char kTimeText[] = "Let the child surf now, in blocked time:";
constexpr char kNoBlockEndText[] = "No half-hour of the week is free.";
// Four buttons a row, each wide enough for "Rest of the block".
constexpr int kWidth = 7500;
// The site's row has a line of choices more than the time's.
constexpr int kSiteRowHeight = 1200;
constexpr int kTimeRowHeight = 840;
constexpr int kButtonWidth = 1725;
constexpr int kButtonGap = 75;

using What = AskParentChoice::What;
using Length = AskParentChoice::Length;

}  // namespace

std::optional<int64_t> GrantEnd(Length length, int64_t now,
                                std::optional<int64_t> blocked_time_end) {
  switch (length) {
    case Length::k15Minutes:
      return now + 15 * 60;
    case Length::k30Minutes:
      return now + 30 * 60;
    case Length::kHour:
      return now + 60 * 60;
    case Length::kToday:
      return EndOfLocalDay(now);
    case Length::kRestOfBlock:
      // An end that is not after `now` leaves no rest: with `now` 1000, an end of 1600 is
      // returned, an end of 1000 gives none.
      if (blocked_time_end && *blocked_time_end > now) return blocked_time_end;
      return std::nullopt;
    case Length::kAlways:
      break;
  }
  return std::nullopt;
}

// The 600 beyond the rows holds the margin of 75 above, Cancel's 390 and 135 below. With both rows
// the height is 1200 + 840 + 600 = 2640, with the site's alone 1800.
AskParentDialog::AskParentDialog(Gtk::Window& owner,
                                 const std::string& refused_address,
                                 const std::string& refused_host,
                                 bool time_blocked, bool block_ends)
    : ToolDialog(owner, kCaption, kWidth,
                 (refused_address.empty() ? 0 : kSiteRowHeight) +
                     (time_blocked ? kTimeRowHeight : 0) + 600) {
  set_name("ask-parent-dialog");
  int top = 75;
  if (!refused_address.empty()) {
    this_site_.set_label("This _site (" + refused_host + ")");
    this_site_.set_use_underline(true);
    // A radio button that joins a group gives up its own mark, so "This page", the narrower
    // choice, is the one set at first.
    this_site_.join_group(this_page_);
    this_page_.set_tooltip_text(refused_address);
    PutSiteRow(top);
    top += kSiteRowHeight;
  }
  if (time_blocked) {
    PutTimeRow(top, block_ends);
    top += kTimeRowHeight;
  }
  cancel_button_.set_name("ask-parent-cancel");
  layout().Put(cancel_button_, kWidth - 150 - kButtonWidth, top, kButtonWidth,
               390);
  cancel_button_.signal_clicked().connect([this] { hide(); });
  // The controls of a row left out were never put in the layout, so this does not show them.
  show_all_children();
  // Enter or Space pressed as the dialog opens lands on Cancel and grants nothing.
  cancel_button_.grab_focus();
}

void AskParentDialog::PutSiteRow(int top) {
  TwipsLayout& layout = this->layout();
  SetUpLabel(site_label_, kSiteText);
  layout.Put(site_label_, 150, top, kWidth - 300, 240);
  this_page_.set_name("ask-this-page");
  this_site_.set_name("ask-this-site");
  layout.Put(this_page_, 150, top + 285, 1500, 285);
  layout.Put(this_site_, 1725, top + 285, kWidth - 1875, 285);
  PutLengths({{&site_15_minutes_, "ask-site-15-minutes", Length::k15Minutes},
              {&site_hour_, "ask-site-hour", Length::kHour},
              {&site_today_, "ask-site-today", Length::kToday},
              {&site_always_, "ask-site-always", Length::kAlways}},
             top + 645, [this] {
               return this_site_.get_active() ? What::kSite : What::kPage;
             });
}

void AskParentDialog::PutTimeRow(int top, bool block_ends) {
  SetUpLabel(time_label_, kTimeText);
  layout().Put(time_label_, 150, top, kWidth - 300, 240);
  PutLengths({{&time_15_minutes_, "ask-time-15-minutes", Length::k15Minutes},
              {&time_30_minutes_, "ask-time-30-minutes", Length::k30Minutes},
              {&time_hour_, "ask-time-hour", Length::kHour},
              {&time_rest_, "ask-time-rest", Length::kRestOfBlock}},
             top + 300, [] { return What::kTime; });
  // A click that granted nothing would leave the parent wondering.
  time_rest_.set_sensitive(block_ends);
  if (!block_ends) time_rest_.set_tooltip_text(kNoBlockEndText);
}

void AskParentDialog::PutLengths(std::initializer_list<LengthButton> buttons,
                                 int top, std::function<What()> what) {
  // Each step is 1725 + 75 = 1800, so four buttons start at 150, 1950, 3750 and 5550; the last
  // ends at 7275, within kWidth.
  int left = 150;
  for (const LengthButton& entry : buttons) {
    entry.button->set_name(entry.name);
    layout().Put(*entry.button, left, top, kButtonWidth, 390);
    left += kButtonWidth + kButtonGap;
    // `what` and the length are copied into the handler, because the list of buttons is gone by
    // the time of a click.
    entry.button->signal_clicked().connect(
        [this, what, length = entry.length] { Choose(what(), length); });
  }
}

void AskParentDialog::Choose(What what, Length length) {
  // Set before hide(), so that whatever runs on the hiding already finds the choice.
  choice_ = AskParentChoice{what, length};
  hide();
}

}  // namespace pipkin
