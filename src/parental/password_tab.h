#ifndef PIPKIN_PARENTAL_PASSWORD_TAB_H_
#define PIPKIN_PARENTAL_PASSWORD_TAB_H_

#include <gtkmm.h>

#include <array>

#include "parental/settings_page.h"
#include "service/parental_password.h"
#include "storage/settings_store.h"
#include "ui/message_boxes.h"
#include "ui/twips_layout.h"

namespace pipkin {

// The settings dialog's Password tab: the current password once and the
// new one twice replace the parental password. The new one may be empty.
class PasswordTab : public SettingsPage {
 public:
  PasswordTab(SettingsStore& settings, MessageBoxes& message_boxes,
              Gtk::Window& dialog);

  Gtk::Widget& widget() override { return page_; }

 private:
  // A label with the box under it, in twips relative to the frame.
  struct LabelPlace {
    Gtk::Label* label;
    int top;
    int width;
    int box_top;
  };

  void OnCancelClicked();
  void OnApplyClicked();
  // Says that the password was replaced, or `refusal`.
  void TellApplied(const std::string& refusal);
  void EnableNewPasswordBoxes(bool enabled);
  void EmptyBoxes();
  void PlaceLabel(const LabelPlace& place);

  ParentalPassword password_;
  MessageBoxes& message_boxes_;
  Gtk::Window& dialog_;

  TwipsLayout page_;
  Gtk::Frame frame_{"Password Control"};
  Gtk::Label current_label_{"Enter your password"};
  Gtk::Entry current_box_;
  Gtk::Label new_label_{"Enter your NEW password"};
  Gtk::Entry new_box_;
  Gtk::Label again_label_{"Enter AGAIN your NEW password"};
  Gtk::Entry again_box_;
  Gtk::Button cancel_button_{"_Cancel", true};
  Gtk::Button apply_button_{"_Apply", true};
  const std::array<LabelPlace, 3> label_places_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_PASSWORD_TAB_H_
