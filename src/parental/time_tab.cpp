/*
 * Edits a weekly schedule through a single grid of toggles, which moves between seven notebook
 * pages and is refilled from the file of the day entered. Leaving a day saves the grid first; if
 * that fails, the strip is sent back with the clicks still in place. saved_grid_ keeps what was
 * last read or saved, so that closing the dialog can tell unsaved clicks. The functions share
 * day_shown_, which has to name the day in the grid before it is marked or saved. MarkNow outlines
 * the current half-hour and sets the timer for the next one.
 */
#include "parental/time_tab.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "parental/page_support.h"
#include "timecontrol/schedule.h"
#include "timecontrol/schedule_ahead.h"

namespace pipkin {
namespace {

constexpr const char* kDayCaptions[TimeTab::kDays] = {
    "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kDayNames[TimeTab::kDays] = {
    "Monday", "Tuesday",  "Wednesday", "Thursday",
    "Friday", "Saturday", "Sunday"};
constexpr char kHint[] = "Select the times you want PIPKIN to stop surfing";
constexpr char kTodayTip[] = "Today";
constexpr char kHourLabelFont[] = "7pt \"MS Sans Serif\", Sans";
// Seven day tabs in the strip's width, as narrow as the old strip's.
constexpr char kDayTabRules[] =
    "tab { padding: 1px 4px; min-width: 0; min-height: 0; font: 8.25pt "
    "\"MS Sans Serif\", Sans; }";

// "18:00" for minute 1080 of the day, hours without a leading zero as the
// hour captions have them; the day ends at "24:00".
std::string ClockText(int minute_of_day) {
  std::string minutes = std::to_string(minute_of_day % 60);
  if (minutes.size() < 2) minutes.insert(0, "0");
  return std::to_string(minute_of_day / 60) + ":" + minutes;
}

// "Monday 18:00 to 18:30" for slot 36 of day 1.
std::string HalfHourText(int day_number, int slot) {
  return std::string(kDayNames[day_number - 1]) + " " + ClockText(30 * slot) +
         " to " + ClockText(30 * (slot + 1));
}

}  // namespace

TimeTab::TimeTab(FamilyStore& family_files, const Clock& clock,
                 MessageBoxes& boxes, Gtk::Window& dialog)
    : family_files_(family_files),
      clock_(clock),
      boxes_(boxes),
      dialog_(dialog),
      hint_label_(kHint),
      apply_button_(MnemonicCaption("&Apply"), true),
      now_timer_(1000, false) {
  Twips twips = Twips::ForScreen(dialog.get_screen());
  page_.set_size_request(twips.ToPixels(kSettingsPageWidth),
                         twips.ToPixels(kSettingsPageHeight));
  day_tabs_.set_name("day-tabs");
  try {
    day_tab_style_->load_from_data(kDayTabRules);
  } catch (const Glib::Error&) {
    // A constant of this file: it parses.
  }
  day_tabs_.get_style_context()->add_provider(
      day_tab_style_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  apply_button_.set_name("time-apply-button");
  page_.Put(day_tabs_, 150, 75, 4590, 4215);
  for (int index = 0; index < kDays; ++index) {
    day_labels_[index].set_text(kDayCaptions[index]);
    day_tabs_.append_page(day_pages_[index], day_labels_[index]);
  }

  grid_.set_size_request(twips.ToPixels(4500), twips.ToPixels(3840));
  hint_label_.set_line_wrap(true);
  hint_label_.set_max_width_chars(1);
  hint_label_.set_xalign(0);
  hint_label_.set_yalign(0);
  grid_.Put(hint_label_, 2175, 150, 2190, 690);
  grid_.Put(apply_button_, 2700, 3150, 1440, 345);
  // Two columns of 24 half-hours: slot 30 gets row 6 of the right one, at left 1125 and top 75 +
  // 150 * 6 = 975. The height of 165 on a pitch of 150 makes neighbours overlap by 15 twips.
  for (int slot = 0; slot < kSlotsPerDay; ++slot) {
    int row = slot % 24;
    int left = slot < 24 ? 675 : 1125;
    slots_[slot].set_name("slot-" + std::to_string(slot));
    grid_.Put(slots_[slot], left, 75 + 150 * row, 390, 165);
  }
  // An hour spans two slot rows, hence the pitch of 300: hour 13 stands at top 375, level with
  // slot 26, its first half-hour.
  for (int hour = 0; hour < kSlotsPerDay / 2; ++hour) {
    Gtk::Label& label = hour_labels_[hour];
    label.set_text(std::to_string(hour) + ":00");
    label.set_name("hour-" + std::to_string(hour));
    label.set_justify(Gtk::JUSTIFY_CENTER);
    hour_label_style_.Attach(label);
    int left = hour < 12 ? 225 : 1500;
    grid_.Put(label, left, 75 + 300 * (hour % 12), 465, 165);
  }
  hour_label_style_.Set(std::nullopt, kBlack, kHourLabelFont);
  // Matches the initial day_shown_ of 1; OnDaySwitch later removes the grid from the page of that
  // day.
  day_pages_[0].pack_start(grid_, Gtk::PACK_SHRINK);

  apply_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &TimeTab::OnApplyClicked));
  // Connected only after the pages are in, so that filling the strip does not count as the parent
  // changing days.
  day_switch_ = day_tabs_.signal_switch_page().connect(
      sigc::mem_fun(*this, &TimeTab::OnDaySwitch));
  now_timer_.signal_tick().connect(sigc::mem_fun(*this, &TimeTab::MarkNow));
  page_.show_all();
}

// The notebook can switch pages while its pages are being destroyed, and a pending idle return
// would outlive the page; neither may call into a half-destroyed object.
TimeTab::~TimeTab() {
  day_switch_.disconnect();
  return_to_day_.disconnect();
}

void TimeTab::Load() {
  LoadDayIntoGrid(1);
  // Loading comes before the page is entered, so an unreadable Monday is only noted here and told
  // by Entered.
  told_unreadable_monday_ = !shown_day_unreadable_;
}

void TimeTab::DialogShown() { MarkNow(); }

void TimeTab::MarkNow() {
  LocalDateTime now = clock_.Now();
  int today = DayNumber(now);
  int now_slot = SlotOf(now.hour, now.minute);
  for (int index = 0; index < kDays; ++index) {
    Gtk::Label& label = day_labels_[index];
    bool is_today = index + 1 == today;
    if (is_today) {
      label.set_markup(std::string("<b><u>") + kDayCaptions[index] +
                       "</u></b>");
    } else {
      // Plain text also takes the bold and underline off a tab that was today's before midnight.
      label.set_text(kDayCaptions[index]);
    }
    label.set_tooltip_text(is_today ? kTodayTip : "");
  }
  for (int slot = 0; slot < kSlotsPerDay; ++slot) {
    slots_[slot].SetCurrent(day_shown_ == today && slot == now_slot);
  }

  // The predicate accepts every half-hour, so the next one is found whatever the schedule says. At
  // 10:29:59.400 the start is 600 ms away; the floor of 1 keeps a start already reached from
  // turning into a huge unsigned interval.
  int64_t milliseconds = clock_.UnixMilliseconds();
  int64_t seconds = milliseconds / 1000;
  std::optional<HalfHourStart> next =
      NextHalfHourStart(seconds, seconds + 2 * 24 * 60 * 60, LocalTimeAt,
                        [](int, int) { return true; });
  if (!next) {
    now_timer_.SetEnabled(false);
    return;
  }
  now_timer_.SetInterval(static_cast<unsigned>(
      std::max<int64_t>(1, next->at * 1000 - milliseconds)));
  now_timer_.SetEnabled(true);
}

// Any answer but Yes closes without saving and leaves the clicks in the grid, so the next closing
// asks again. After Yes, a failed save still closes the dialog, once its message has been
// answered.
void TimeTab::DialogClosing(std::function<void()> closed) {
  if (shown_day_unreadable_ || Grid() == saved_grid_) return closed();
  boxes_.Open(&dialog_, MessageKind::kQuestion,
              std::string("Apply the changes you made to ") +
                  kDayNames[day_shown_ - 1] + "?",
              [this, closed](MessageAnswer answer) {
                if (answer != MessageAnswer::kYes) return closed();
                WriteDayFile(day_shown_, closed);
              });
}

void TimeTab::Entered() {
  if (!told_unreadable_monday_) {
    told_unreadable_monday_ = true;
    // shown_day_reason_ belongs to the day in the grid, so Monday's trouble can be told only while
    // Monday is shown.
    if (day_shown_ == 1) TellUnreadable(1);
  }
}

DayGrid TimeTab::Grid() const {
  DayGrid grid;
  for (int slot = 0; slot < kSlotsPerDay; ++slot)
    grid[slot] = slots_[slot].on();
  return grid;
}

void TimeTab::LoadDayIntoGrid(int day_number) {
  DayGridRead read = ReadDayGrid(family_files_, day_number);
  shown_day_unreadable_ = read.status == ReadStatus::kUnreadable;
  shown_day_reason_ = read.reason;
  saved_grid_ = read.grid;
  for (int slot = 0; slot < kSlotsPerDay; ++slot) {
    slots_[slot].SetHalfHour(HalfHourText(day_number, slot));
    slots_[slot].SetOn(read.grid[slot]);
    // A day that cannot be saved takes no clicks that would be lost.
    slots_[slot].set_sensitive(!shown_day_unreadable_);
  }
  // Compares today with day_shown_, so a caller changing days must set that first.
  MarkNow();
}

// An unreadable day is skipped and counts as success, which lets the parent leave it. saved_grid_
// changes only after a successful write, so clicks that failed to save still count as unsaved.
bool TimeTab::WriteDayFile(int day_number, std::function<void()> told) {
  if (!shown_day_unreadable_) {
    DayGrid grid = Grid();
    if (!pipkin::WriteDayFile(family_files_, day_number, grid)) {
      MessageAnswered read;
      if (told) read = [told](MessageAnswer) { told(); };
      boxes_.Open(&dialog_, MessageKind::kRefusal,
                  CouldNotSaveMessage(DayFilePath(family_files_, day_number)),
                  read);
      return false;
    }
    saved_grid_ = grid;
  }
  if (told) told();
  return true;
}

void TimeTab::TellUnreadable(int day_number) {
  boxes_.Open(&dialog_, MessageKind::kRefusal,
              CouldNotReadMessage(DayFilePath(family_files_, day_number),
                                  shown_day_reason_),
              nullptr);
}

void TimeTab::OnDaySwitch(Gtk::Widget*, guint entered_index) {
  int entered = static_cast<int>(entered_index) + 1;
  if (returning_) {
    returning_ = false;
    return;
  }
  int left = day_shown_;
  // Reached when the strip comes back to the day still in the grid by itself, before the idle
  // return has run.
  if (entered == left) return;
  if (!WriteDayFile(left)) {
    // The strip has already moved on; it comes back to the day whose
    // changes are still in the grid, unsaved.
    return_to_day_.disconnect();
    return_to_day_ = Glib::signal_idle().connect([this, left] {
      returning_ = true;
      day_tabs_.set_current_page(left - 1);
      // Going to the page already current emits no switch, so the handler would not clear the
      // flag, and the next real switch would be ignored.
      returning_ = false;
      return false;
    });
    return;
  }
  // A widget has one parent at a time, so the grid must leave the old page before it is packed
  // into the new one.
  day_pages_[left - 1].remove(grid_);
  day_pages_[entered - 1].pack_start(grid_, Gtk::PACK_SHRINK);
  day_shown_ = entered;
  LoadDayIntoGrid(entered);
  if (shown_day_unreadable_) TellUnreadable(entered);
}

void TimeTab::OnApplyClicked() {
  // WriteDayFile would pass over an unreadable day silently, so Apply says why nothing is saved.
  if (shown_day_unreadable_) {
    TellUnreadable(day_shown_);
    return;
  }
  WriteDayFile(day_shown_);
}

}  // namespace pipkin
