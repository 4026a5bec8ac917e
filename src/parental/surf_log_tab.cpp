#include "parental/surf_log_tab.h"

namespace pipkin {
namespace {
constexpr char kUndoCaption[] = "Undo";
constexpr char kClearCaption[] = "Clear";
}  // namespace

SurfLogTab::SurfLogTab(FamilyStore& family_files, MessageBoxes& boxes,
                       Gtk::Window& dialog, SurfLogUndoText& undo_text)
    : file_(family_files, FamilyFile::kSurfLog, boxes, dialog),
      undo_text_(undo_text),
      clear_button_(MnemonicCaption("&Clear"), true),
      apply_button_(MnemonicCaption("&Apply"), true) {
  page_.set_size_request(page_.twips().ToPixels(kSettingsPageWidth),
                         page_.twips().ToPixels(kSettingsPageHeight));
  log_box_.widget().set_name("surf-log-box");
  log_box_.view().set_name("surf-log-text");
  clear_button_.set_name("surf-log-clear-button");
  apply_button_.set_name("surf-log-apply-button");
  page_.Put(log_box_.widget(), 150, 150, 4590, 3510);
  page_.Put(clear_button_, 1275, 3900, 1590, 375);
  page_.Put(apply_button_, 3075, 3900, 1590, 375);

  // The box, then Apply, then Clear, whatever their places say.
  page_.SetFocusOrder({&log_box_.widget(), &apply_button_, &clear_button_});

  clear_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &SurfLogTab::OnClearClicked));
  apply_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &SurfLogTab::OnApplyClicked));
  page_.show_all();
}

// While the program runs, the log only grows by the records it appends, so
// what it held at the load is still its beginning when it is read.
void SurfLogTab::Load() {
  file_.LoadInto(log_box_, LineTextBox::FileGrowth::kAppendOnly);
}

void SurfLogTab::DialogShown() { log_box_.Needed(); }

void SurfLogTab::Entered() { file_.TellIfUnreadable(); }

void SurfLogTab::OnClearClicked() {
  if (clear_state_ == ClearState::kClear) {
    undo_text_.Set(log_box_.Text());
    log_box_.SetText("");
    clear_state_ = ClearState::kUndo;
    clear_button_.set_label(kUndoCaption);
  } else {
    log_box_.SetText(undo_text_.text());
    clear_state_ = ClearState::kClear;
    clear_button_.set_label(kClearCaption);
  }
}

void SurfLogTab::OnApplyClicked() {
  // Neither the box nor the Clear/Undo state changes, whatever the save.
  file_.SaveAsOneItem(log_box_.Text());
}

}  // namespace pipkin
