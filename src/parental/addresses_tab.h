#ifndef PIPKIN_PARENTAL_ADDRESSES_TAB_H_
#define PIPKIN_PARENTAL_ADDRESSES_TAB_H_

#include <gtkmm.h>

#include <string>

#include "browser/message_boxes.h"
#include "browser/twips_layout.h"
#include "parental/line_text_box.h"
#include "parental/page_support.h"
#include "parental/settings_page.h"
#include "storage/app_directory.h"

namespace pipkin {

// The parent's editor of the block list "\nosurf.txt": the whole list as
// free text, one entry a line, saved whole by Apply. The address check
// reads the file at every navigation, so a saved list acts at the next one.
class AddressesTab : public SettingsPage {
 public:
  // `dialog` is the window the page's message boxes are shown over.
  AddressesTab(const AppDirectory& app, MessageBoxes& boxes,
               Gtk::Window& dialog);

  Gtk::Widget& widget() override { return page_; }
  // Fills the box from the block list.
  void Load() override;
  // Apply waits for the next change of the text.
  void Entered() override;

 private:
  void OnApplyClicked();

  PageFile file_;
  TwipsLayout page_;
  LineTextBox list_box_;
  Gtk::Button apply_button_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_ADDRESSES_TAB_H_
