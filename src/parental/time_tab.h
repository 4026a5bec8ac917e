#ifndef PIPKIN_PARENTAL_TIME_TAB_H_
#define PIPKIN_PARENTAL_TIME_TAB_H_

#include <gtkmm.h>

#include <array>
#include <functional>
#include <string>

#include "base/timer.h"
#include "parental/settings_page.h"
#include "parental/slot_toggle.h"
#include "storage/family_store.h"
#include "timecontrol/clock.h"
#include "timecontrol/day_file.h"
#include "ui/message_boxes.h"
#include "ui/twips_layout.h"
#include "ui/widget_style.h"

namespace pipkin {

// The parent's editor of the weekly schedule: a strip of the seven days
// over one grid of the 48 half-hours of the day shown, red for blocked and
// blue for allowed. Leaving a day saves it and loads the day entered; Apply
// saves the day shown. The time control reads the files at each check.
// Today's day is marked in the strip and the half-hour of now outlined, so
// that the parent finds at once what acts now.
class TimeTab : public SettingsPage {
 public:
  static constexpr int kDays = 7;

  // `dialog` is the window the page's message boxes are shown over.
  TimeTab(FamilyStore& family_files, const Clock& clock, MessageBoxes& boxes,
          Gtk::Window& dialog);
  ~TimeTab() override;

  Gtk::Widget& widget() override { return page_; }
  // Shows Monday.
  void Load() override;
  void DialogShown() override;
  void Entered() override;
  // Clicks not yet saved are offered to be applied to the day shown.
  void DialogClosing(std::function<void()> closed) override;

  // Day 1 (Monday) to 7 (Sunday).
  int day_shown() const { return day_shown_; }
  // Set for the next half-hour, when the marks move on.
  const Timer& now_timer() const { return now_timer_; }

 private:
  // Sets every toggle, and its colour, from the day's file.
  void LoadDayIntoGrid(int day_number);
  // Saves the grid to the file of `day_number`, the day shown; false, after
  // telling the parent, when it could not. The grid is left as it is either
  // way. `told`, when there is one, runs once the parent has read what was
  // told, at once when nothing was.
  bool WriteDayFile(int day_number, std::function<void()> told = nullptr);
  DayGrid Grid() const;

  // Marks today's tab and the half-hour of now, and sets the timer for the
  // next half-hour.
  void MarkNow();

  void OnDaySwitch(Gtk::Widget* page, guint entered_index);
  void OnApplyClicked();
  void TellUnreadable(int day_number);

  FamilyStore& family_files_;
  const Clock& clock_;
  MessageBoxes& boxes_;
  Gtk::Window& dialog_;
  TwipsLayout page_;
  Gtk::Notebook day_tabs_;
  Glib::RefPtr<Gtk::CssProvider> day_tab_style_ = Gtk::CssProvider::create();
  // The strip's captions, before its pages: a page goes with its caption,
  // which must still be there.
  std::array<Gtk::Label, kDays> day_labels_;
  // The strip's pages; the one grid moves into the page of the day shown.
  std::array<Gtk::Box, kDays> day_pages_;
  TwipsLayout grid_;
  Gtk::Label hint_label_;
  Gtk::Button apply_button_;
  std::array<SlotToggle, kSlotsPerDay> slots_;
  std::array<Gtk::Label, kSlotsPerDay / 2> hour_labels_;
  WidgetStyle hour_label_style_;

  int day_shown_ = 1;
  // The day shown as its file holds it, to tell clicks not yet saved.
  DayGrid saved_grid_{};
  // Whether the day shown came from a file that could not be read: it is
  // then never saved over. Every day entered is read again.
  bool shown_day_unreadable_ = false;
  std::string shown_day_reason_;
  bool told_unreadable_monday_ = true;
  // Set while the strip goes back to a day whose save failed.
  bool returning_ = false;
  sigc::connection return_to_day_;
  sigc::connection day_switch_;
  // Last, so that no tick reaches a half-built page.
  Timer now_timer_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_TIME_TAB_H_
