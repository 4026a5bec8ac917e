#include "parental/settings_dialog.h"

#include <array>
#include <utility>

#include "parental/addresses_tab.h"
#include "parental/general_tab.h"
#include "parental/password_tab.h"
#include "parental/surf_log_tab.h"
#include "parental/time_tab.h"

namespace pipkin {
namespace {

constexpr char kCaption[] = " Parental Remote Control";
constexpr std::array<const char*, SettingsDialog::kTabCount> kTabCaptions = {
    "General", "Addresses", "Time", "Surf Log", "Password"};

}  // namespace

SettingsDialog::SettingsDialog(Gtk::Window& owner,
                               SettingsDialogServices services)
    : ToolDialog(owner, kCaption, 5265, 5670), services_(std::move(services)) {
  tabs_.set_name("settings-tabs");
  ok_button_.set_name("settings-ok");
  ok_button_.signal_clicked().connect([this] { hide(); });

  AddPages();
  TwipsLayout& layout = this->layout();
  for (size_t i = 0; i < pages_.size(); ++i) {
    Gtk::Widget& page = pages_[i]->widget();
    page.set_size_request(layout.twips().ToPixels(kSettingsPageWidth),
                          layout.twips().ToPixels(kSettingsPageHeight));
    tabs_.append_page(page, kTabCaptions[i]);
  }
  layout.Put(tabs_, 75, 150, 5040, 4815);
  layout.Put(ok_button_, 3375, 5100, 1590, 390);
  tab_switched_ = tabs_.signal_switch_page().connect(
      sigc::mem_fun(*this, &SettingsDialog::OnTabSwitched));
  show_all_children();
  tabs_.set_current_page(kGeneral);

  // The loading steps, in this order: block list, surf log, schedule.
  pages_[kAddresses]->Load();
  pages_[kSurfLog]->Load();
  pages_[kTime]->Load();
}

SettingsDialog::~SettingsDialog() { tab_switched_.disconnect(); }

void SettingsDialog::AddPages() {
  Gtk::Window& dialog = *this;
  const AppDirectory& app = services_.app_directory;
  MessageBoxes& boxes = services_.message_boxes;
  pages_.resize(kTabCount);
  pages_[kGeneral] = std::make_unique<GeneralTab>(
      services_.address_control, services_.time_control,
      services_.set_footer_color, boxes, dialog);
  pages_[kAddresses] = std::make_unique<AddressesTab>(
      app, services_.address_control, boxes, dialog);
  pages_[kTime] = std::make_unique<TimeTab>(app, boxes, dialog);
  pages_[kSurfLog] = std::make_unique<SurfLogTab>(app, boxes, dialog,
                                                  services_.surf_log_undo_text);
  pages_[kPassword] =
      std::make_unique<PasswordTab>(services_.settings, boxes, dialog);
}

void SettingsDialog::OnTabSwitched(Gtk::Widget*, guint index) {
  if (index < pages_.size()) pages_[index]->Entered();
}

}  // namespace pipkin
