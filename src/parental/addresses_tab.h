#ifndef PIPKIN_PARENTAL_ADDRESSES_TAB_H_
#define PIPKIN_PARENTAL_ADDRESSES_TAB_H_

#include <gtkmm.h>

#include <string>

#include "addresscontrol/address_control.h"
#include "parental/line_text_box.h"
#include "parental/page_support.h"
#include "parental/settings_page.h"
#include "storage/family_store.h"
#include "ui/message_boxes.h"
#include "ui/twips_layout.h"

namespace pipkin {

// The parent's editor of the family's block list: the whole list as
// free text, one entry a line, saved whole by Apply. Apply returns once the
// address check uses the list saved, so that it acts at the next
// navigation.
class AddressesTab : public SettingsPage {
 public:
  // `dialog` is the window the page's message boxes are shown over.
  AddressesTab(FamilyStore& family_files, AddressControl& address_control,
               MessageBoxes& boxes, Gtk::Window& dialog);

  Gtk::Widget& widget() override { return page_; }
  // Fills the box from the block list, read once the page is first needed.
  void Load() override;
  void DialogShown() override;
  // Apply waits for the next change of the text.
  void Entered() override;
  // Adds `line` at the end of the list and saves it as Apply does, with
  // whatever else the box holds; false when the save failed (the parent
  // was told).
  bool AddLine(const std::string& line);

 private:
  void OnApplyClicked();
  bool Save();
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
