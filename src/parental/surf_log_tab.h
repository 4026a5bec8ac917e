#ifndef PIPKIN_PARENTAL_SURF_LOG_TAB_H_
#define PIPKIN_PARENTAL_SURF_LOG_TAB_H_

#include <gtkmm.h>

#include <string>

#include "parental/line_text_box.h"
#include "parental/page_support.h"
#include "parental/settings_page.h"
#include "storage/family_store.h"
#include "surflog/surf_log_undo_text.h"
#include "ui/message_boxes.h"
#include "ui/twips_layout.h"

namespace pipkin {

// The parent's reader and editor of the surf log: the whole log
// as one text, a Clear that can be undone, and Apply, which replaces the
// file with the text.
class SurfLogTab : public SettingsPage {
 public:
  // `dialog` is the window the page's message boxes are shown over. Clear
  // and Undo go through `undo_text`, the run's, which outlives the page.
  SurfLogTab(FamilyStore& family_files, MessageBoxes& boxes,
             Gtk::Window& dialog, SurfLogUndoText& undo_text);

  Gtk::Widget& widget() override { return page_; }
  // Fills the box with the surf log as it is now, read once the page is
  // first needed.
  void Load() override;
  void DialogShown() override;
  void Entered() override;

 private:
  enum class ClearState { kClear, kUndo };

  void OnClearClicked();
  void OnApplyClicked();

  PageFile file_;
  SurfLogUndoText& undo_text_;
  TwipsLayout page_;
  LineTextBox log_box_;
  Gtk::Button clear_button_;
  Gtk::Button apply_button_;
  ClearState clear_state_ = ClearState::kClear;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_SURF_LOG_TAB_H_
