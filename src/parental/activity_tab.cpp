/*
 * Shows one day of the journal at a time: a strip of half-hours, the visits by site, the refusals
 * and the parent's actions. Entered, the day buttons and a granted Allow all go through ShowDay,
 * which limits the day, empties the lists, opens the reader if need be and then runs the Fill
 * methods on day_. FillStrip leaves its numbers in strip_seconds_ and strip_blocked_, from which
 * OnDrawStrip paints later. A selected refusal's host goes through OnAllowClicked to the owner's
 * allow_host_.
 */
#include "parental/activity_tab.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "parental/activity_text.h"
#include "storage/regular_file.h"
#include "surflog/journal_store.h"
#include "timecontrol/schedule.h"

namespace pipkin {
namespace {

constexpr int kDaysKept = kJournalRetentionDays;

std::string HostName(const std::string& host) {
  return host.empty() ? "(Pipkin's own pages)" : host;
}

// Of `host`'s visits, the time the newest began: hosts are listed by it.
int64_t LastStart(const HostVisits& host) {
  // Starting from 0 puts a host without visits last in the descending sort.
  int64_t last = 0;
  for (const JournalVisit& visit : host.visits) {
    last = std::max(last, visit.start);
  }
  return last;
}

// Positive when `to` is the later day. Half-hour 24 begins at noon; across a 23-hour day the
// quotient is 82800 / 86400 = 0.96, which rounds to 1 where cutting off would give 0.
int64_t DaysBetween(LocalDate from, LocalDate to) {
  // Noon to noon: a day of 23 or 25 hours still counts as one.
  return std::lround(
      static_cast<double>(StartOfHalfHour(to, 24) - StartOfHalfHour(from, 24)) /
      86400);
}

// The first column, the names, takes what the numbers leave.
void ScrollTree(Gtk::TreeView& view, Gtk::ScrolledWindow& scroll) {
  // The view must have its columns by now: get_column(0) is null before the first append_column.
  view.get_column(0)->set_expand(true);
  scroll.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  scroll.set_shadow_type(Gtk::SHADOW_IN);
  scroll.add(view);
}

}  // namespace

// Builds the page and connects its signals but reads nothing from the journal; the first ShowDay
// does that.
ActivityTab::ActivityTab(const AppDirectory& app, std::string journal_path,
                         const Clock& clock, MessageBoxes& boxes,
                         Gtk::Window& dialog, AllowHost allow_host)
    : app_(app),
      journal_path_(std::move(journal_path)),
      clock_(clock),
      boxes_(boxes),
      dialog_(dialog),
      allow_host_(std::move(allow_host)),
      day_(LocalDateOf(clock.UnixMilliseconds() / 1000)) {
  page_.set_size_request(page_.twips().ToPixels(kSettingsPageWidth),
                         page_.twips().ToPixels(kSettingsPageHeight));
  earlier_button_.set_name("activity-earlier");
  later_button_.set_name("activity-later");
  today_button_.set_name("activity-today");
  day_label_.set_name("activity-day");
  total_label_.set_name("activity-total");
  strip_.set_name("activity-strip");
  visits_view_.set_name("activity-visits");
  refusals_view_.set_name("activity-refusals");
  allow_button_.set_name("activity-allow");
  actions_label_.set_name("activity-actions");
  earlier_button_.set_tooltip_text("The day before");
  later_button_.set_tooltip_text("The day after");

  page_.Put(earlier_button_, 150, 75, 750, 345);
  page_.Put(day_label_, 975, 75, 1800, 345);
  page_.Put(later_button_, 2850, 75, 750, 345);
  page_.Put(today_button_, 3675, 75, 1140, 345);
  page_.Put(total_label_, 150, 495, 4665, 300);
  page_.Put(strip_, 150, 870, 4665, 300);

  visits_ = Gtk::TreeStore::create(visit_columns_);
  visits_view_.set_model(visits_);
  visits_view_.append_column("Site", visit_columns_.name);
  visits_view_.append_column("Time", visit_columns_.minutes);
  visits_view_.append_column("When", visit_columns_.times);
  ScrollTree(visits_view_, visits_scroll_);
  page_.Put(visits_scroll_, 150, 1245, 4665, 1425);

  refusals_ = Gtk::TreeStore::create(refusal_columns_);
  refusals_view_.set_model(refusals_);
  refusals_view_.append_column("Refused", refusal_columns_.name);
  refusals_view_.append_column("Times", refusal_columns_.count);
  refusals_view_.append_column("Why", refusal_columns_.reason);
  ScrollTree(refusals_view_, refusals_scroll_);
  page_.Put(refusals_scroll_, 150, 2745, 4665, 945);
  page_.Put(allow_button_, 2925, 3765, 1890, 345);
  page_.Put(actions_label_, 150, 3765, 2700, 600);
  actions_label_.set_xalign(0);
  actions_label_.set_yalign(0);
  // The page keeps its size whatever the day says.
  for (Gtk::Label* label : {&day_label_, &total_label_, &actions_label_}) {
    label->set_ellipsize(Pango::ELLIPSIZE_END);
  }
  // Stays off until a refusal with a host is selected.
  allow_button_.set_sensitive(false);

  earlier_button_.signal_clicked().connect(
      [this] { ShowDay(AddDays(day_, -1)); });
  later_button_.signal_clicked().connect([this] { ShowDay(AddDays(day_, 1)); });
  today_button_.signal_clicked().connect(
      [this] { ShowDay(LocalDateOf(clock_.UnixMilliseconds() / 1000)); });
  strip_.signal_draw().connect(sigc::mem_fun(*this, &ActivityTab::OnDrawStrip));
  // A selection can also become empty, as when the rows are cleared, so `row` is tested before its
  // host is read.
  refusals_view_.get_selection()->signal_changed().connect([this] {
    Gtk::TreeIter row = refusals_view_.get_selection()->get_selected();
    allow_button_.set_sensitive(
        row && !(*row)[refusal_columns_.host].operator std::string().empty());
  });
  allow_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &ActivityTab::OnAllowClicked));
  page_.show_all();
}

// Each entry goes back to today, whatever day was shown before.
void ActivityTab::Entered() {
  ShowDay(LocalDateOf(clock_.UnixMilliseconds() / 1000));
}

// An open reader is kept and used again for later days. After a failure reader_ stays null, so the
// next ShowDay tries again and tells the parent again.
bool ActivityTab::OpenReader() {
  if (reader_) return true;
  std::string error;
  reader_ = JournalReader::Open(journal_path_, &error);
  if (reader_) return true;
  boxes_.Show(&dialog_, MessageKind::kNotice,
              DescribeUnreadable(journal_path_, error));
  return false;
}

void ActivityTab::ShowDay(LocalDate day) {
  int64_t now = clock_.UnixMilliseconds() / 1000;
  LocalDate today = LocalDateOf(now);
  // Nothing is kept before the journal's first day, nor after today.
  if (DaysBetween(day, today) < 0) day = today;
  // Today counts as one of the days kept: if kDaysKept were 7, the earliest day shown would be six
  // days before today.
  if (DaysBetween(day, today) >= kDaysKept) day = AddDays(today, 1 - kDaysKept);
  day_ = day;
  day_label_.set_text(day == today ? DayText(day) + " (today)" : DayText(day));
  // The buttons stop at the same two ends as the limits above, so a click does not ask for a day
  // that would be changed.
  later_button_.set_sensitive(DaysBetween(day, today) > 0);
  earlier_button_.set_sensitive(DaysBetween(day, today) < kDaysKept - 1);
  strip_seconds_ = {};
  // Emptied before the reader is tried, so that a failed opening does not leave another day's rows
  // under the new date.
  visits_->clear();
  refusals_->clear();
  actions_label_.set_text("");
  allow_button_.set_sensitive(false);
  if (!OpenReader()) return;
  // The strip and the visits get the same `now`, so both measure today up to one moment.
  FillStrip(now);
  FillVisits(now);
  FillRefusals();
  FillActions();
}

void ActivityTab::FillStrip(int64_t now) {
  strip_seconds_ = reader_->SecondsPerHalfHour(day_, now);
  // The schedule as it stands now: what it was that day is not kept.
  LocalDateTime noon{day_.year, day_.month, day_.day, 12, 0, 0};
  // The day file is chosen by day_'s own day number; noon serves only to make a full date and time
  // of it.
  DaySchedule schedule = ReadDayFile(app_, DayNumber(noon));
  int64_t total = 0;
  for (int slot = 0; slot < kSlotsPerDay; ++slot) {
    strip_blocked_[slot] = DecideSchedule(schedule, slot).blocked;
    total += strip_seconds_[slot];
  }
  total_label_.set_text("Time online: " + MinutesText(total));
  strip_.queue_draw();
}

void ActivityTab::FillVisits(int64_t now) {
  std::vector<HostVisits> hosts = reader_->VisitsByHost(day_, now);
  // Stable, so hosts whose newest visits began in the same second keep the reader's order.
  std::stable_sort(hosts.begin(), hosts.end(),
                   [](const HostVisits& a, const HostVisits& b) {
                     return LastStart(a) > LastStart(b);
                   });
  for (const HostVisits& host : hosts) {
    Gtk::TreeRow row = *visits_->append();
    row[visit_columns_.name] = HostName(host.host);
    row[visit_columns_.minutes] = MinutesText(host.seconds);
    row[visit_columns_.times] = VisitTimesText(host.visits);
    // The visits become child rows of their host, taken from the back of the reader's list.
    for (auto it = host.visits.rbegin(); it != host.visits.rend(); ++it) {
      Gtk::TreeRow page = *visits_->append(row.children());
      // An untitled page is named by its address alone, without the dash.
      page[visit_columns_.name] =
          it->title.empty() ? it->address : it->title + " - " + it->address;
      page[visit_columns_.minutes] = MinutesText(it->end - it->start);
      page[visit_columns_.times] = VisitTimesText({*it});
    }
  }
}

void ActivityTab::FillRefusals() {
  // Read once for the whole fill; each reason below looks up its line number in this same text.
  std::string list =
      ReadRegularFile(app_.DataPath(kBlockListFile), 16 << 20).bytes;
  for (const HostRefusals& host : reader_->RefusalsByHost(day_)) {
    Gtk::TreeRow row = *refusals_->append();
    row[refusal_columns_.name] = host.host.empty() ? "(no site)" : host.host;
    row[refusal_columns_.count] = static_cast<int>(host.count);
    // The host column is not among the view's columns. It carries the bare host to the Allow
    // button, since the name column may hold "(no site)" instead.
    row[refusal_columns_.host] = host.host;
    // The host's own row gives only its first reason, and the child rows give them all. Without
    // reasons the cell stays blank.
    if (!host.reasons.empty()) {
      const RefusalCount& first = host.reasons.front();
      row[refusal_columns_.reason] =
          RefusalInWords(first, LineNumberOf(list, first.list_line));
    }
    for (const RefusalCount& reason : host.reasons) {
      Gtk::TreeRow child = *refusals_->append(row.children());
      child[refusal_columns_.name] =
          reason.kind == RefusalKind::kNavigation ? "pages" : "parts of pages";
      child[refusal_columns_.count] = static_cast<int>(reason.count);
      child[refusal_columns_.reason] =
          RefusalInWords(reason, LineNumberOf(list, reason.list_line));
      // Repeated on the child, so that Allow works from a reason's row as well as from its host's.
      child[refusal_columns_.host] = host.host;
    }
  }
}

void ActivityTab::FillActions() {
  std::string text;
  for (const JournalParentalAction& action : reader_->ParentalActions(day_)) {
    // The break goes before each line but the first, so the text does not end in an empty line.
    if (!text.empty()) text += "\n";
    text += TimeOfDayText(action.time) + "  " +
            ParentalActionInWords(action.action);
  }
  actions_label_.set_text(text);
}

bool ActivityTab::OnDrawStrip(const Cairo::RefPtr<Cairo::Context>& cr) {
  double width = strip_.get_allocated_width();
  double height = strip_.get_allocated_height();
  double cell = width / kSlotsPerDay;
  for (int slot = 0; slot < kSlotsPerDay; ++slot) {
    // From white (unused) to full green (the whole half-hour).
    double used = std::min(1.0, strip_seconds_[slot] / 1800.0);
    // Half used, 900 seconds, gives (0.5, 0.8, 0.5); 1800 or more give (0, 0.6, 0).
    cr->set_source_rgb(1 - used, 1 - 0.4 * used, 1 - used);
    cr->rectangle(slot * cell, 0, cell, height);
    cr->fill();
    // Painted after the green, so a blocked half-hour shows red over the lowest quarter of its
    // cell and its use above.
    if (strip_blocked_[slot]) {
      cr->set_source_rgb(0.8, 0, 0);
      cr->rectangle(slot * cell, height * 0.75, cell, height * 0.25);
      cr->fill();
    }
    cr->set_source_rgb(0.6, 0.6, 0.6);
    // Even slots begin a full hour and get the thicker line. The half-pixel offset centres a
    // one-pixel line on a pixel when the cell's edge falls on a whole one.
    cr->set_line_width(slot % 2 == 0 ? 1 : 0.5);
    cr->move_to(slot * cell + 0.5, 0);
    cr->line_to(slot * cell + 0.5, height);
    cr->stroke();
  }
  // The outline takes the grey and the line width left by the last slot.
  cr->rectangle(0.5, 0.5, width - 1, height - 1);
  cr->stroke();
  return true;
}

void ActivityTab::OnAllowClicked() {
  Gtk::TreeIter row = refusals_view_.get_selection()->get_selected();
  if (!row) return;
  // Taken as a string of its own before the question is shown, so the rest does not depend on the
  // row.
  std::string host = (*row)[refusal_columns_.host];
  if (host.empty() || !allow_host_) return;
  // For the host example.org the line is "@@example.org".
  std::string line = "@@" + host;
  if (boxes_.Show(&dialog_, MessageKind::kQuestion,
                  "Allow " + host + "?\r\nThe line " + line +
                      " is added to the block list.") != MessageAnswer::kYes) {
    return;
  }
  // Only when the owner reports success: showing the same day again rereads the block list, so the
  // line numbers in the refusals follow the change.
  if (allow_host_(line)) ShowDay(day_);
}

}  // namespace pipkin
