/*
 * Builds the settings window from its tab pages, an OK button and a line naming files with
 * problems, and passes the dialog's events on to the pages. The constructor makes the pages, puts
 * them in the notebook and then loads three of them. Closing asks the pages one after another
 * through a chain of callbacks, and the window is hidden only after the last has answered.
 */
#include "parental/settings_dialog.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parental/addresses_tab.h"
#include "parental/general_tab.h"
#include "parental/password_tab.h"
#include "parental/surf_log_tab.h"
#include "parental/time_tab.h"
#include "storage/family_file.h"

namespace pipkin {
namespace {

constexpr char kCaption[] = " Parental Remote Control";
// The captions stand in the order of the page indices, since the constructor gives page i the
// caption i.
constexpr std::array<const char*, SettingsDialog::kTabCount> kTabCaptions = {
    "General", "Addresses", "Time", "Surf Log", "Password"};
constexpr char kFamilyFilesLead[] = "Cannot be saved: ";

std::string Joined(const std::vector<std::string>& parts,
                   const std::string& between) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += between;
    joined += part;
  }
  return joined;
}

}  // namespace

SettingsDialog::SettingsDialog(Gtk::Window& owner,
                               SettingsDialogServices services)
    : ToolDialog(owner, kCaption, 5265, 5670), services_(std::move(services)) {
  tabs_.set_name("settings-tabs");
  ok_button_.set_name("settings-ok");
  ok_button_.signal_clicked().connect([this] { Close(0, [this] { hide(); }); });

  AddPages();
  TwipsLayout& layout = this->layout();
  for (size_t i = 0; i < pages_.size(); ++i) {
    Gtk::Widget& page = pages_[i]->widget();
    page.set_size_request(layout.twips().ToPixels(kSettingsPageWidth),
                          layout.twips().ToPixels(kSettingsPageHeight));
    tabs_.append_page(page, kTabCaptions[i]);
  }
  layout.Put(tabs_, 75, 150, 5040, 4815);
  family_files_line_.set_name("family-files-line");
  family_files_line_.set_xalign(0);
  family_files_line_.set_ellipsize(Pango::ELLIPSIZE_END);
  family_files_style_.Attach(family_files_line_);
  family_files_style_.Set(std::nullopt, kRed);
  layout.Put(family_files_line_, 75, 5100, 3225, 390);
  layout.Put(ok_button_, 3375, 5100, 1590, 390);
  // Connected only after the pages are appended: GTK switches to the first page as it is added,
  // which would call Entered on a page not yet loaded.
  tab_switched_ = tabs_.signal_switch_page().connect(
      sigc::mem_fun(*this, &SettingsDialog::OnTabSwitched));
  // GTK does not switch to a page whose widget is hidden, so the pages are shown before the first
  // tab is chosen.
  show_all_children();
  tabs_.set_current_page(kGeneral);

  // The loading steps, in this order: block list, surf log, schedule.
  pages_[kAddresses]->Load();
  pages_[kSurfLog]->Load();
  pages_[kTime]->Load();
}

// GTK can switch pages while a notebook is being taken apart. Still connected, the handler would
// then reach into pages that are themselves being destroyed.
SettingsDialog::~SettingsDialog() { tab_switched_.disconnect(); }

// Runs at every showing, so problems that arose since the last one appear. The line and the pages
// are brought up to date before the base class shows the window.
void SettingsDialog::on_show() {
  ShowFamilyFileProblems();
  for (const auto& page : pages_) page->DialogShown();
  ToolDialog::on_show();
}

// Each page gets a callback that goes on to the next, and the index one past the last page ends
// the chain. A page that does not call it keeps the dialog open. `closed` is copied into each
// step, so it outlives this call while a page waits for an answer.
void SettingsDialog::Close(size_t page, std::function<void()> closed) {
  if (page == pages_.size()) return closed();
  pages_[page]->DialogClosing(
      [this, page, closed] { Close(page + 1, closed); });
}

// True tells GTK that the event is handled; otherwise it would destroy the window at once, without
// waiting for the pages.
bool SettingsDialog::on_delete_event(GdkEventAny*) {
  Close(0, [this] { HideAsClosed(); });
  return true;
}

void SettingsDialog::ShowFamilyFileProblems() {
  std::vector<std::string> names;
  std::vector<std::string> details;
  for (const FamilyFileProblem& problem :
       services_.family_files.Problems()) {
    // What a file is instead, or why it cannot be read, is what the parent
    // must mend; a file that cannot be written goes by its name alone.
    bool read = problem.kind == FamilyFileProblem::Kind::kCannotBeRead;
    names.push_back(read ? problem.name + " (" + problem.reason + ")"
                         : problem.name);
    details.push_back(DescribeProblem(problem));
  }
  std::vector<std::string> lost = services_.lost_records.TakeForTheParent();
  if (!lost.empty()) {
    // One lost record adds "(a record was lost)" to the name, three add "(3 records were lost)".
    // The tooltip still gives each record its own line.
    names.push_back(std::string(InfoOf(FamilyFile::kSurfLog).name) +
                    (lost.size() == 1 ? " (a record was lost)"
                                      : " (" + std::to_string(lost.size()) +
                                            " records were lost)"));
    details.insert(details.end(), lost.begin(), lost.end());
  }
  // The journal says itself why it could not be opened or written.
  if (std::optional<std::string> reason = services_.journal.problem()) {
    const std::string& path = services_.journal.path();
    // The line shows the file name alone, "log.txt" for "/a/b/log.txt", while the full path goes
    // into the description for the tooltip.
    FamilyFileProblem problem{std::filesystem::path(path).filename().string(),
                              path, *reason};
    names.push_back(problem.name);
    details.push_back(DescribeProblem(problem));
  }
  family_files_line_.set_text(kFamilyFilesLead + Joined(names, ", "));
  family_files_line_.set_tooltip_text(Joined(details, "\n"));
  // Without problems the text is just the lead, so the line is hidden again after
  // show_all_children made it visible.
  family_files_line_.set_visible(!names.empty());
}

void SettingsDialog::AddPages() {
  Gtk::Window& dialog = *this;
  MessageBoxes& boxes = services_.message_boxes;
  // Slots are filled by index, so the order of making does not affect the order of the tabs. None
  // may stay empty, because the constructor and on_show use every page unchecked.
  pages_.resize(kTabCount);
  pages_[kGeneral] = std::make_unique<GeneralTab>(
      services_.address_control, services_.time_control,
      services_.set_footer_color, boxes, dialog, services_.journal,
      services_.grants);
  pages_[kAddresses] = std::make_unique<AddressesTab>(
      services_.family_files, services_.address_control, boxes, dialog);
  pages_[kTime] = std::make_unique<TimeTab>(services_.family_files,
                                            services_.clock, boxes, dialog);
  pages_[kSurfLog] = std::make_unique<SurfLogTab>(
      services_.family_files, boxes, dialog, services_.surf_log_undo_text);
  pages_[kPassword] =
      std::make_unique<PasswordTab>(services_.settings, boxes, dialog);
}

GeneralTab& SettingsDialog::general_tab() {
  // The cast checks nothing at run time: it holds only while AddPages puts a GeneralTab in this
  // slot. The same goes for the Addresses page below.
  return static_cast<GeneralTab&>(*pages_[kGeneral]);
}

AddressesTab& SettingsDialog::addresses_tab() {
  return static_cast<AddressesTab&>(*pages_[kAddresses]);
}

void SettingsDialog::OnTabSwitched(Gtk::Widget*, guint index) {
  // The notebook's page number serves as an index here because the constructor appended the pages
  // in the order of `pages_`.
  if (index < pages_.size()) pages_[index]->Entered();
}

}  // namespace pipkin
