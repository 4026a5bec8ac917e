#ifndef PIPKIN_BROWSER_FAVORITES_DIALOG_H_
#define PIPKIN_BROWSER_FAVORITES_DIALOG_H_

#include <gtkmm.h>

#include <functional>
#include <string>

#include "browser/favorites_list.h"
#include "storage/family_store.h"
#include "ui/message_boxes.h"
#include "ui/tool_dialog.h"

namespace pipkin {

// What the Favorites dialog needs from the browser window.
struct FavoritesDialogServices {
  FamilyStore& family_files;
  MessageBoxes& message_boxes;
  // Hands an address to the browser window's web view; the navigation then
  // runs like any other, through the address filter and into the history.
  std::function<void(const std::string&)> navigate;
};

// The child's favorites: adds the proposed page under a name, opens a
// stored favorite or deletes one. Read from the favorites file when created;
// the file is rewritten after every change. Open and Cancel only hide the
// dialog, keeping the lists, their selection and the buttons' state.
class FavoritesDialog : public ToolDialog {
 public:
  FavoritesDialog(Gtk::Window& parent, FavoritesDialogServices services);

  // Fills the Name and Address boxes, as the next showing proposes.
  void Propose(const std::string& name, const std::string& address);

  const FavoritesList& favorites() const { return favorites_; }

 private:
  void AppendRows(const std::string& name, const std::string& address);
  void EnableChoice(bool enabled);
  bool OnBoxFocused(GdkEventFocus* event);
  void OnRowSelected(Gtk::ListBoxRow* row, Gtk::ListBox* other);
  void OnAddClicked();
  void OnDeleteClicked();
  void OnOpenClicked();
  void Save();

  FavoritesDialogServices services_;
  FavoritesList favorites_;

  Gtk::Frame list_frame_;
  Gtk::Frame entry_frame_;
  Gtk::Label name_label_;
  Gtk::Entry name_box_;
  Gtk::Label address_label_;
  Gtk::Entry address_box_;
  Gtk::Button add_button_;
  Gtk::Label names_label_;
  Gtk::ScrolledWindow names_scroll_;
  Gtk::ListBox names_list_;
  Gtk::Label addresses_label_;
  Gtk::ScrolledWindow addresses_scroll_;
  Gtk::ListBox addresses_list_;
  Gtk::Button delete_button_;
  Gtk::Button open_button_;
  Gtk::Button cancel_button_;
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_FAVORITES_DIALOG_H_
