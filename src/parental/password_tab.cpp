#include "parental/password_tab.h"

#include <algorithm>
#include <string>

#include "parental/password_box.h"
#include "parental/password_messages.h"
#include "service/secret_text.h"

namespace pipkin {
namespace {

constexpr char kChangedText[] =
    "Write down your new password! Don't forget it!!!";
constexpr char kChangedTitle[] = "Password changed!";
constexpr char kKeepNoPasswordText[] =
    "The new password is empty: anyone will be able to open these settings. "
    "Keep no password?";
constexpr char kCurrentWrongText[] = "The current password is not right.";
constexpr char kNewDifferText[] = "The two new passwords are not the same.";

// Which of the two tests failed, then what to do.
std::string RefusalText(bool verified, bool same) {
  std::string text;
  if (!verified) text += std::string(kCurrentWrongText) + "\n";
  if (!same) text += std::string(kNewDifferText) + "\n";
  return text + kEnterAgainText;
}

// The frame on the page; the labels and boxes stand relative to it.
constexpr int kFrameLeft = 150;
constexpr int kFrameTop = 225;
constexpr int kLabelLeft = 300;
constexpr int kCurrentBoxTop = 525;
constexpr int kNewBoxTop = 1725;
constexpr int kAgainBoxTop = 2325;

}  // namespace

PasswordTab::PasswordTab(SettingsStore& settings, MessageBoxes& message_boxes,
                         Gtk::Window& dialog)
    : password_(settings),
      message_boxes_(message_boxes),
      dialog_(dialog),
      label_places_{{{&current_label_, 300, 2640, kCurrentBoxTop},
                     {&new_label_, 1500, 2640, kNewBoxTop},
                     {&again_label_, 2100, 3315, kAgainBoxTop}}} {
  for (Gtk::Entry* box : {&current_box_, &new_box_, &again_box_}) {
    MaskTextBox(*box);
  }
  current_box_.set_name("current-password-box");
  new_box_.set_name("new-password-box");
  again_box_.set_name("again-password-box");
  current_label_.set_name("current-password-label");
  new_label_.set_name("new-password-label");
  again_label_.set_name("again-password-label");
  cancel_button_.set_name("password-tab-cancel");
  apply_button_.set_name("password-tab-apply");
  EnableNewPasswordBoxes(false);

  page_.Put(frame_, kFrameLeft, kFrameTop, 4590, 3015);
  for (const LabelPlace& place : label_places_) {
    place.label->set_xalign(0);
    place.label->set_yalign(0);
    page_.Put(*place.label, kFrameLeft + kLabelLeft, kFrameTop + place.top,
              place.width, place.box_top - place.top);
    // Its text's height is the font's, known once it is styled.
    place.label->signal_style_updated().connect(
        [this, &place] { PlaceLabel(place); });
  }
  page_.Put(current_box_, kFrameLeft + kLabelLeft, kFrameTop + kCurrentBoxTop,
            3990, 285);
  page_.Put(new_box_, kFrameLeft + kLabelLeft, kFrameTop + kNewBoxTop, 3915,
            285);
  page_.Put(again_box_, kFrameLeft + kLabelLeft, kFrameTop + kAgainBoxTop, 3915,
            285);
  page_.Put(cancel_button_, 1500, 3600, 1440, 390);
  page_.Put(apply_button_, 3225, 3600, 1440, 390);
  page_.SetFocusOrder(
      {&current_box_, &new_box_, &again_box_, &apply_button_, &cancel_button_});

  // Emptying the box from here counts as a change too, when it held text.
  current_box_.signal_changed().connect(
      [this] { EnableNewPasswordBoxes(true); });
  cancel_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &PasswordTab::OnCancelClicked));
  apply_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &PasswordTab::OnApplyClicked));
}

// The box is put after its label and lies over it: a label taller than the
// 225 twips above the box, as the theme's font makes it, would lose the foot
// of its letters. It rises until its text ends where the box begins.
void PasswordTab::PlaceLabel(const LabelPlace& place) {
  const Twips& twips = page_.twips();
  int width = twips.ToPixels(place.width);
  int box_top = twips.ToPixels(kFrameTop + place.box_top);
  place.label->set_size_request(width, -1);
  int minimum = 0;
  int natural = 0;
  place.label->get_preferred_height(minimum, natural);
  int top = std::min(twips.ToPixels(kFrameTop + place.top), box_top - natural);
  place.label->set_size_request(width, box_top - top);
  page_.move(*place.label, twips.ToPixels(kFrameLeft + kLabelLeft), top);
}

void PasswordTab::EnableNewPasswordBoxes(bool enabled) {
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{
           &new_box_, &again_box_, &new_label_, &again_label_}) {
    widget->set_sensitive(enabled);
  }
}

void PasswordTab::EmptyBoxes() {
  new_box_.set_text("");
  again_box_.set_text("");
  current_box_.set_text("");
}

void PasswordTab::OnCancelClicked() {
  EmptyBoxes();
  current_box_.grab_focus();
  EnableNewPasswordBoxes(false);
}

void PasswordTab::OnApplyClicked() {
  std::string refusal;
  bool keeps_no_password = false;
  {
    SecretText current(MaskedText(current_box_));
    SecretText fresh(MaskedText(new_box_));
    SecretText again(MaskedText(again_box_));
    // Both tests every time, so that the refusal tells each one that failed.
    bool same = fresh == again;
    bool verified = password_.VerifyPassword(current.view());
    if (!same || !verified) {
      refusal = RefusalText(verified, same);
    } else if (again.view().empty()) {
      keeps_no_password = true;
    } else if (!password_.StorePassword(again.view())) {
      refusal = kNotStoredText;
    }
  }
  if (!keeps_no_password) {
    TellApplied(refusal);
    return;
  }
  message_boxes_.Open(&dialog_, MessageKind::kQuestion, kKeepNoPasswordText,
                      [this](MessageAnswer answer) {
                        if (answer != MessageAnswer::kYes) {
                          // Nothing stored: the parent goes on to type a new
                          // password.
                          new_box_.grab_focus();
                          return;
                        }
                        TellApplied(password_.StorePassword("")
                                        ? std::string()
                                        : std::string(kNotStoredText));
                      });
}

void PasswordTab::TellApplied(const std::string& refusal) {
  if (refusal.empty()) {
    message_boxes_.Open(
        &dialog_, MessageKind::kNotice, kChangedText,
        [this](MessageAnswer) { EmptyBoxes(); }, kChangedTitle);
    return;
  }
  message_boxes_.Open(
      &dialog_, MessageKind::kRefusal, refusal,
      [this](MessageAnswer) {
        EmptyBoxes();
        EnableNewPasswordBoxes(false);
        current_box_.grab_focus();
      },
      kErrorTitle);
}

}  // namespace pipkin
