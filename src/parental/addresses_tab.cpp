#include "parental/addresses_tab.h"

namespace pipkin {

AddressesTab::AddressesTab(FamilyStore& family_files,
                           AddressControl& address_control, MessageBoxes& boxes,
                           Gtk::Window& dialog)
    : address_control_(address_control),
      file_(family_files, FamilyFile::kBlockList, boxes, dialog),
      apply_button_(MnemonicCaption("&Apply"), true),
      boxes_(boxes),
      dialog_(dialog) {
  page_.set_size_request(page_.twips().ToPixels(kSettingsPageWidth),
                         page_.twips().ToPixels(kSettingsPageHeight));
  list_box_.widget().set_name("block-list-box");
  list_box_.view().set_name("block-list-text");
  apply_button_.set_name("addresses-apply-button");
  page_.Put(list_box_.widget(), 150, 150, 4665, 3510);
  page_.Put(apply_button_, 2955, 3825, 1590, 375);
  apply_button_.set_sensitive(false);

  list_box_.signal_changed().connect(
      [this] { apply_button_.set_sensitive(true); });
  apply_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &AddressesTab::OnApplyClicked));
  page_.show_all();
}

// Only another program can change the list between the load and the read:
// this page saves it only from the box's text, which reads it first.
void AddressesTab::Load() {
  file_.LoadInto(list_box_, LineTextBox::FileGrowth::kAnyChange);
}

void AddressesTab::DialogShown() { list_box_.Needed(); }

void AddressesTab::Entered() {
  apply_button_.set_sensitive(false);
  file_.TellIfUnreadable();
  TellIfListNotUsed();
}

bool AddressesTab::AddLine(const std::string& line) {
  list_box_.Needed();
  std::string text = list_box_.Text();
  if (!text.empty() && !text.ends_with('\n')) text += "\r\n";
  list_box_.SetText(text + line + "\r\n");
  return Save();
}

void AddressesTab::OnApplyClicked() { Save(); }

bool AddressesTab::Save() {
  // A failed save leaves the box as it is, to be applied again.
  if (!file_.SaveAsOneItem(list_box_.Text())) return false;
  // A long list takes a moment to compile. The window goes on drawing
  // meanwhile, and the page takes nothing that could be lost or saved over
  // the list being compiled.
  page_.set_sensitive(false);
  address_control_.PutSavedListInForce();
  page_.set_sensitive(true);
  TellIfListNotUsed();
  return true;
}

void AddressesTab::TellIfListNotUsed() {
  ListStatus status = address_control_.BlockListStatus();
  if (status == told_status_) return;
  told_status_ = status;
  std::string message = ListNotUsedMessage(file_.path(), status);
  if (!message.empty()) {
    boxes_.Open(&dialog_, MessageKind::kNotice, message, nullptr);
  }
}

}  // namespace pipkin
