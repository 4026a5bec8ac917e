/*
 * Keeps two list boxes, one of names and one of addresses, in step with favorites_, so that one
 * row index finds the same favorite in all three. The constructor loads the favorites and appends
 * a row to both lists for each. Choosing a row in one list chooses its partner in the other, and
 * Delete and Open then take their index from the names list. Add and Delete change favorites_
 * first, then the rows, and end by saving. Code that changes one of the three without the others
 * would make later indexes point to the wrong favorite.
 */
#include "browser/favorites_dialog.h"

#include <utility>

namespace pipkin {
namespace {

constexpr char kCaption[] = " Favorites";
constexpr char kQuestionTitle[] = "Attention!";

// Client area, and the two frames' corners in it, in twips.
constexpr int kClientWidth = 7080;
constexpr int kClientHeight = 5280;
constexpr int kListFrameLeft = 75;
constexpr int kListFrameTop = 75;
// The boxes and labels of the entry frame are put in the layout itself, not in the frame, so their
// places are reckoned from its corner: 75 + 150 = 225 across and 75 + 300 = 375 down. The frame's
// own Put repeats these two offsets and has to change with them.
constexpr int kEntryFrameLeft = kListFrameLeft + 150;
constexpr int kEntryFrameTop = kListFrameTop + 300;

void SetUpList(Gtk::ScrolledWindow& scroll, Gtk::ListBox& list) {
  list.set_selection_mode(Gtk::SELECTION_SINGLE);
  // A double click opens; a single one only chooses.
  list.set_activate_on_single_click(false);
  // Focused as a whole, a list chooses none of its entries; GTK would
  // choose the first entry when the focus came to it.
  list.set_can_focus(true);
  scroll.set_shadow_type(Gtk::SHADOW_IN);
  scroll.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  scroll.add(list);
  list.show();
}

// The list wraps the label in a row of its own. The label is managed, so it goes when that row is
// destroyed.
void AppendRow(Gtk::ListBox& list, const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  list.append(*label);
  label->show();
}

void RemoveRow(Gtk::ListBox& list, int index) {
  // The row is the list's own, made when the label was appended.
  if (Gtk::ListBoxRow* row = list.get_row_at_index(index)) {
    // Destroying the row also takes it out of the list, and the rows after it move up by one, as
    // the entries of favorites_ do on removal.
    gtk_widget_destroy(GTK_WIDGET(row->gobj()));
  }
}

// Gives -1 when no row is selected, which callers have to check before they use it as an index.
int SelectedIndex(Gtk::ListBox& list) {
  Gtk::ListBoxRow* row = list.get_selected_row();
  return row ? row->get_index() : -1;
}

}  // namespace

// services_ is declared before favorites_, which takes its family_files from the member and not
// from the parameter already moved from.
FavoritesDialog::FavoritesDialog(Gtk::Window& parent,
                                 FavoritesDialogServices services)
    : ToolDialog(parent, kCaption, kClientWidth, kClientHeight, kPanelFont),
      services_(std::move(services)),
      favorites_(services_.family_files),
      list_frame_("Favorites List"),
      add_button_("_Add", true),
      delete_button_("_Delete", true),
      open_button_("_Open", true),
      cancel_button_("_Cancel", true) {
  list_frame_.set_name("favorites-frame");
  entry_frame_.set_name("entry-frame");
  name_box_.set_name("name-box");
  address_box_.set_name("address-box");
  add_button_.set_name("add-button");
  names_list_.set_name("names-list");
  addresses_list_.set_name("addresses-list");
  delete_button_.set_name("delete-button");
  open_button_.set_name("open-button");
  cancel_button_.set_name("cancel-button");

  SetUpLabel(name_label_, "Name:");
  SetUpLabel(address_label_, "Address:");
  SetUpLabel(names_label_, "Name:");
  SetUpLabel(addresses_label_, "Address:");
  SetUpList(names_scroll_, names_list_);
  SetUpList(addresses_scroll_, addresses_list_);

  const int l = kListFrameLeft;
  const int t = kListFrameTop;
  const int el = kEntryFrameLeft;
  const int et = kEntryFrameTop;
  TwipsLayout& layout = this->layout();
  layout.Put(list_frame_, l, t, 6915, 5040);
  layout.Put(entry_frame_, l + 150, t + 300, 6540, 1440);
  layout.Put(name_label_, el + 150, et + 300, 1740, 165);
  layout.Put(name_box_, el + 150, et + 525, 2940, 285);
  layout.Put(address_label_, el + 3225, et + 300, 1740, 165);
  layout.Put(address_box_, el + 3225, et + 525, 3090, 285);
  layout.Put(add_button_, el + 5175, et + 975, 1140, 315);
  layout.Put(names_label_, l + 150, t + 1875, 1740, 165);
  layout.Put(names_scroll_, l + 150, t + 2100, 3240, 2205);
  layout.Put(addresses_label_, l + 3600, t + 1875, 1740, 165);
  layout.Put(addresses_scroll_, l + 3525, t + 2100, 3165, 2205);
  layout.Put(delete_button_, l + 3075, t + 4500, 1065, 315);
  layout.Put(open_button_, l + 4350, t + 4500, 1065, 315);
  layout.Put(cancel_button_, l + 5625, t + 4500, 1065, 315);
  // The order starts at the lists and ends at the boxes, unlike the order in which the widgets
  // stand on the dialog.
  layout.SetFocusOrder({&names_list_, &addresses_list_, &delete_button_,
                        &open_button_, &cancel_button_, &add_button_,
                        &address_box_, &name_box_});

  name_box_.signal_focus_in_event().connect(
      sigc::mem_fun(*this, &FavoritesDialog::OnBoxFocused));
  address_box_.signal_focus_in_event().connect(
      sigc::mem_fun(*this, &FavoritesDialog::OnBoxFocused));
  names_list_.signal_row_selected().connect(
      [this](Gtk::ListBoxRow* row) { OnRowSelected(row, &addresses_list_); });
  addresses_list_.signal_row_selected().connect(
      [this](Gtk::ListBoxRow* row) { OnRowSelected(row, &names_list_); });
  // A double click calls the handler directly, whether or not the Open button is enabled.
  names_list_.signal_row_activated().connect(
      [this](Gtk::ListBoxRow*) { OnOpenClicked(); });
  addresses_list_.signal_row_activated().connect(
      [this](Gtk::ListBoxRow*) { OnOpenClicked(); });
  add_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &FavoritesDialog::OnAddClicked));
  delete_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &FavoritesDialog::OnDeleteClicked));
  open_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &FavoritesDialog::OnOpenClicked));
  cancel_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &FavoritesDialog::hide));

  // Nothing is chosen yet, and both buttons act on a chosen row.
  EnableChoice(false);
  favorites_.LoadFavorites();
  for (size_t i = 0; i < favorites_.size(); ++i) {
    AppendRows(favorites_.names()[i], favorites_.addresses()[i]);
  }
  // The first showing starts in the names list, with nothing chosen.
  names_list_.grab_focus();
}

void FavoritesDialog::Propose(const std::string& name,
                              const std::string& address) {
  name_box_.set_text(name);
  address_box_.set_text(address);
}

void FavoritesDialog::AppendRows(const std::string& name,
                                 const std::string& address) {
  AppendRow(names_list_, name);
  AppendRow(addresses_list_, address);
}

void FavoritesDialog::EnableChoice(bool enabled) {
  delete_button_.set_sensitive(enabled);
  open_button_.set_sensitive(enabled);
}

// Entering either box disables Delete and Open but leaves the rows selected; OnRowSelected enables
// the buttons again. Returning false lets the entry go on with its own handling of the focus.
bool FavoritesDialog::OnBoxFocused(GdkEventFocus*) {
  EnableChoice(false);
  return false;
}

void FavoritesDialog::OnRowSelected(Gtk::ListBoxRow* row, Gtk::ListBox* other) {
  // A row removed takes its selection with it; that chooses nothing.
  if (!row) return;
  EnableChoice(true);
  int index = row->get_index();
  // The other list, once it has the same index, raises nothing back.
  if (SelectedIndex(*other) == index) return;
  // Say row 2 is chosen among the names while the addresses stand at 0: row 2 is selected there
  // too, which calls this method again with the names as the other list. Their index is already 2,
  // so the second call returns above and the exchange ends.
  if (Gtk::ListBoxRow* same = other->get_row_at_index(index)) {
    other->select_row(*same);
  }
}

void FavoritesDialog::OnAddClicked() {
  EnableChoice(false);
  std::string name = name_box_.get_text();
  std::string address = address_box_.get_text();
  // The entry goes to the end in favorites_ and in both lists, so the indexes of the earlier ones
  // stay as they are.
  favorites_.Add(name, address);
  AppendRows(name, address);
  Save();
}

void FavoritesDialog::OnDeleteClicked() {
  int index = SelectedIndex(names_list_);
  if (index < 0) return;
  std::string name = favorites_.names()[static_cast<size_t>(index)];
  // Disabled whatever the answer: choosing again enables them.
  EnableChoice(false);
  // The answer works with the index captured here, not with the selection at that moment. All
  // three removals therefore act on one position: with three favorites and index 1, the one at 2
  // moves to 1 everywhere.
  services_.message_boxes.Open(
      this, MessageKind::kQuestion, "Remove <" + name + "> ???",
      [this, index](MessageAnswer answer) {
        if (answer != MessageAnswer::kYes) return;
        favorites_.Remove(static_cast<size_t>(index));
        RemoveRow(names_list_, index);
        RemoveRow(addresses_list_, index);
        Save();
      },
      kQuestionTitle);
}

void FavoritesDialog::OnOpenClicked() {
  // With no row selected nothing is opened and the dialog stays up.
  int index = SelectedIndex(names_list_);
  if (index < 0) return;
  services_.navigate(favorites_.addresses()[static_cast<size_t>(index)]);
  hide();
}

void FavoritesDialog::Save() {
  // The lists keep the change; only the file is behind.
  if (favorites_.SaveFavorites()) return;
  // The reason tells the two failures apart. It is empty when only the writing failed, and the
  // message then ends after the path. After a failed load it is added, and every later change
  // brings the message again, since SaveFavorites keeps refusing.
  const std::string& unread = favorites_.unreadable_reason();
  // The last step of its handlers: nothing waits for the box.
  services_.message_boxes.Open(
      this, MessageKind::kRefusal,
      "The favorites could not be saved in " + favorites_.path() +
          (unread.empty() ? "." : ": it could not be read (" + unread + ")."),
      nullptr);
}

}  // namespace pipkin
