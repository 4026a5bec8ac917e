#ifndef PIPKIN_BROWSER_ABOUT_BOX_H_
#define PIPKIN_BROWSER_ABOUT_BOX_H_

#include <gtkmm.h>

#include "ui/tool_dialog.h"
#include "storage/app_directory.h"

namespace pipkin {

// The product, its version, the maker's contact and a legal notice. It keeps
// nothing: each showing is a box of its own, gone when closed.
class AboutBox : public ToolDialog {
 public:
  AboutBox(Gtk::Window& parent, const AppDirectory& app);

 private:
  Gtk::Frame picture_frame_;
  Gtk::Image picture_;
  Gtk::Label version_label_;
  Gtk::Label rights_label_;
  Gtk::Label email_label_;
  Gtk::Label web_label_;
  Gtk::Frame warning_frame_;
  Gtk::Label warning_label_;
  Gtk::Button ok_button_;
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_ABOUT_BOX_H_
