#ifndef PIPKIN_PARENTAL_EMPTY_SETTINGS_PAGE_H_
#define PIPKIN_PARENTAL_EMPTY_SETTINGS_PAGE_H_

#include <gtkmm.h>

#include "browser/message_boxes.h"
#include "parental/settings_page.h"
#include "storage/app_directory.h"

namespace pipkin {

// A page with nothing on it yet, made the way the tab pages that edit the
// family files are made.
class EmptySettingsPage : public SettingsPage {
 public:
  EmptySettingsPage(const AppDirectory&, MessageBoxes&, Gtk::Window&) {}
  Gtk::Widget& widget() override { return page_; }

 private:
  Gtk::Fixed page_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_EMPTY_SETTINGS_PAGE_H_
