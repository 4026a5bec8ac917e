#ifndef PIPKIN_PARENTAL_ADDRESSES_TAB_H_
#define PIPKIN_PARENTAL_ADDRESSES_TAB_H_

#include <gtkmm.h>

#include <string>

#include "addresscontrol/address_control.h"
#include "browser/message_boxes.h"
#include "browser/twips_layout.h"
#include "parental/line_text_box.h"
#include "parental/page_support.h"
#include "parental/settings_page.h"
#include "storage/app_directory.h"

namespace pipkin {

// The parent's editor of the block list "\nosurf.txt": the whole list as
// free text, one entry a line, saved whole by Apply. Apply returns once the
// address check uses the list saved, so that it acts at the next
// navigation.
class AddressesTab : public SettingsPage {
 public:
  // `dialog` is the window the page's message boxes are shown over.
  AddressesTab(const AppDirectory& app, AddressControl& address_control,
               MessageBoxes& boxes, Gtk::Window& dialog);

  Gtk::Widget& widget() override { return page_; }
  // Fills the box from the block list, read once the page is first needed.
  void Load() override;
  void DialogShown() override;
  // Apply waits for the next change of the text.
  void Entered() override;

  // Adds `line` at the end of the list and saves it as Apply does; false,
  // the parent told, when it could not be saved (the box is then as it
  // was). What the box held unapplied is saved with it.
  bool AddLine(const std::string& line);

 private:
  void OnApplyClicked();
  // Saves `text` as the list and puts it in force; false, the parent told,
  // when it could not be saved.
  bool SaveAndPutInForce(const std::string& text);
  // Tells the parent, once for each list, that the list is not used and
  // why: every address is blocked meanwhile.
  void TellIfListNotUsed();

  AddressControl& address_control_;
  PageFile file_;
  TwipsLayout page_;
  LineTextBox list_box_;
  Gtk::Button apply_button_;
  MessageBoxes& boxes_;
  Gtk::Window& dialog_;
  ListStatus told_status_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_ADDRESSES_TAB_H_
