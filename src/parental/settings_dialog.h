#ifndef PIPKIN_PARENTAL_SETTINGS_DIALOG_H_
#define PIPKIN_PARENTAL_SETTINGS_DIALOG_H_

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "parental/addresses_tab.h"
#include "parental/general_tab.h"
#include "parental/settings_dialog_services.h"
#include "parental/settings_page.h"
#include "ui/tool_dialog.h"

namespace pipkin {

// " Parental Remote Control", the parent's control panel: one tab page per
// subject. A run has one; it is made hidden, and OK and the close button
// only hide it again, so each opening shows it as it was left.
class SettingsDialog : public ToolDialog {
 public:
  // The tabs, in their order on the strip.
  enum Tab { kGeneral = 0, kAddresses, kTime, kSurfLog, kPassword, kTabCount };

  SettingsDialog(Gtk::Window& owner, SettingsDialogServices services);
  ~SettingsDialog() override;

  int current_tab() const { return tabs_.get_current_page(); }
  SettingsPage& page(Tab tab) { return *pages_[tab]; }
  GeneralTab& general_tab();
  AddressesTab& addresses_tab();

 private:
  void AddPages();
  void OnTabSwitched(Gtk::Widget* page, guint index);
  // Says which of the family's files cannot be read or written, as they
  // stand at this opening, and which surf log records were lost since the
  // parent was last told; hidden when there is nothing to say.
  void ShowFamilyFileProblems();

  // Tells the pages, from `page` on, before OK or the close button hides
  // the dialog; `closed` hides it once the last page has let it.
  void Close(size_t page, std::function<void()> closed);

  void on_show() override;
  bool on_delete_event(GdkEventAny* event) override;

  SettingsDialogServices services_;
  Gtk::Notebook tabs_;
  Gtk::Label family_files_line_;
  WidgetStyle family_files_style_;
  Gtk::Button ok_button_{"_O K", true};
  std::vector<std::unique_ptr<SettingsPage>> pages_;
  sigc::connection tab_switched_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_SETTINGS_DIALOG_H_
