#ifndef PIPKIN_PARENTAL_ACTIVITY_WINDOW_H_
#define PIPKIN_PARENTAL_ACTIVITY_WINDOW_H_

#include <gtkmm.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "storage/family_store.h"
#include "surflog/journal_days.h"
#include "surflog/journal_reader.h"
#include "surflog/journal_report.h"
#include "surflog/journal_text.h"
#include "timecontrol/clock.h"
#include "ui/message_boxes.h"
#include "ui/tool_dialog.h"

namespace pipkin {

// " Activity", what the child did, a day at a time, read from the
// activity journal: the time online by half-hour, the sites by host, what
// was refused and why, and what the parent switched. The settings dialog
// opens it over itself; each opening shows today, and the journal is read
// again at each day chosen.
class ActivityWindow : public ToolDialog {
 public:
  // Adds an allowing line to the block list and puts it in force; false
  // when it could not be saved (the parent was told).
  using AllowHost = std::function<bool(const std::string& line)>;

  ActivityWindow(Gtk::Window& owner, const FamilyStore& family_files,
                 std::string journal_path, const Clock& clock,
                 MessageBoxes& boxes, AllowHost allow_host);

  // Shows today's day, then the window, until the parent closes it.
  void Open();
  // What each opening shows first: today, the day view.
  void ShowToday();

  LocalDate day() const { return day_; }
  void ShowDay(LocalDate day);
  // The strip as drawn: seconds online and blocked, by half-hour.
  const std::array<int64_t, 48>& strip_seconds() const {
    return strip_seconds_;
  }
  const std::array<bool, 48>& strip_blocked() const { return strip_blocked_; }
  // What the strip's tooltip says of half-hour `slot`: "10:30 to 11:00:
  // 25 min, blocked".
  std::string StripTip(int slot) const;
  // The seven days up to the day chosen, in place of that day alone.
  void ShowWeek(bool week);
  const JournalWeek& week() const { return week_; }
  // Writes the report of the days shown (the day, or its week) to `path`;
  // false, the parent told, when it could not be written.
  bool ExportTo(const std::string& path);

 private:
  struct VisitColumns : Gtk::TreeModelColumnRecord {
    VisitColumns() {
      add(name);
      add(minutes);
      add(times);
      add(host);
      add(tip);
    }
    Gtk::TreeModelColumn<Glib::ustring> name;
    Gtk::TreeModelColumn<Glib::ustring> minutes;
    Gtk::TreeModelColumn<Glib::ustring> times;
    // Of a host's row: its place in shown_hosts_; -1 for any other row.
    Gtk::TreeModelColumn<int> host;
    // The row's texts whole, as markup, where a column cuts them.
    Gtk::TreeModelColumn<Glib::ustring> tip;
  };
  struct RefusalColumns : Gtk::TreeModelColumnRecord {
    RefusalColumns() {
      add(name);
      add(count);
      add(reason);
      add(host);
      add(tip);
    }
    Gtk::TreeModelColumn<Glib::ustring> name;
    Gtk::TreeModelColumn<int> count;
    Gtk::TreeModelColumn<Glib::ustring> reason;
    Gtk::TreeModelColumn<std::string> host;  // empty: nothing to allow
    // The reason whole and the addresses refused, as markup.
    Gtk::TreeModelColumn<Glib::ustring> tip;
  };

  // Opens the journal at the first need; false, the parent told, when it
  // cannot be read.
  bool OpenReader();
  const std::string& ListText();
  void ReadAndFill(int64_t now);
  // The days ShowWeek(true) shows, the first first.
  std::vector<LocalDate> DaysShown() const;
  void FillStrip(const ActivityDay& day);
  void FillVisits(const ActivityDay& day);
  // A host's pages are added when its row is first expanded: a day of a
  // thousand pages is then listed in a moment.
  bool OnExpandingHost(const Gtk::TreeIter& row, const Gtk::TreePath& path);
  void FillRefusals(const ActivityDay& day);
  void FillActions(const ActivityDay& day);
  void FillWeek(int64_t now);
  bool OnDrawStrip(const Cairo::RefPtr<Cairo::Context>& cr);
  bool OnDrawWeek(const Cairo::RefPtr<Cairo::Context>& cr);
  void OnAllowClicked();
  void OnExportClicked();

  const FamilyStore& family_files_;
  std::string journal_path_;
  const Clock& clock_;
  MessageBoxes& boxes_;
  AllowHost allow_host_;
  std::unique_ptr<JournalReader> reader_;
  LocalDate day_;
  std::array<int64_t, 48> strip_seconds_{};
  std::array<bool, 48> strip_blocked_{};
  // The block list's text, for its lines' numbers: read at each opening
  // and after a line allowed a site, not at each day chosen, since a list
  // may hold millions of lines. The window stands over the Addresses tab,
  // the one place it changes meanwhile.
  std::optional<std::string> list_text_;
  // The numbers of the lines found in it so far.
  ListLineNumbers list_numbers_;
  std::vector<HostVisits> shown_hosts_;
  bool week_shown_ = false;
  JournalWeek week_;

  Gtk::Button earlier_button_{"<"};
  Gtk::Label day_label_;
  Gtk::Button later_button_{">"};
  Gtk::Button today_button_{"Today"};
  Gtk::Label total_label_;
  Gtk::ToggleButton week_button_{"Week"};
  Gtk::Button export_button_{"Export..."};
  std::unique_ptr<Gtk::FileChooserDialog> chooser_;
  Gtk::DrawingArea strip_;
  VisitColumns visit_columns_;
  Glib::RefPtr<Gtk::TreeStore> visits_;
  Gtk::ScrolledWindow visits_scroll_;
  Gtk::TreeView visits_view_;
  RefusalColumns refusal_columns_;
  Glib::RefPtr<Gtk::TreeStore> refusals_;
  Gtk::ScrolledWindow refusals_scroll_;
  Gtk::TreeView refusals_view_;
  Gtk::Button allow_button_{"Allow this site"};
  Gtk::Label actions_label_;
  Gtk::DrawingArea week_bars_;
  VisitColumns site_columns_;
  Glib::RefPtr<Gtk::ListStore> week_sites_;
  Gtk::ScrolledWindow week_sites_scroll_;
  Gtk::TreeView week_sites_view_;
  Gtk::Button close_button_{"Close"};
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_ACTIVITY_WINDOW_H_
