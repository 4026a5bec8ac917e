#ifndef PIPKIN_PARENTAL_PAGE_SUPPORT_H_
#define PIPKIN_PARENTAL_PAGE_SUPPORT_H_

#include <gtkmm.h>

#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "parental/line_text_box.h"
#include "storage/family_store.h"
#include "storage/text_line_file.h"
#include "ui/message_boxes.h"
#include "ui/placement.h"

namespace pipkin {

// A caption with its access key marked by "&" ("&Apply"), in GTK's form.
std::string MnemonicCaption(std::string_view caption);

// What the parent is told when a file of theirs could not be read, and
// why: the page then keeps from saving over it.
std::string CouldNotReadMessage(const std::string& path,
                                const std::string& reason);

// What the parent is told when a save failed: nothing on the page changed,
// so what they made is still there to save again.
std::string CouldNotSaveMessage(const std::string& path);

// The file a page loads at the dialog's creation and saves whole, with
// what the parent must be told about it. A file that could not be read at
// the load is never saved over in the run: the page does not hold what the
// file does. The page's box reads the file only once it is first needed: a
// dialog the parent may never open holds no copy of a long list.
class PageFile {
 public:
  // `dialog` is the window the message boxes are shown over. A file
  // larger than its bound is not read, but taken as unreadable.
  PageFile(FamilyStore& family_files, FamilyFile file, MessageBoxes& boxes,
           Gtk::Window& dialog)
      : family_files_(family_files),
        file_(file),
        path_(family_files.PathForMapping(file)),
        boxes_(boxes),
        dialog_(dialog) {}

  const std::string& path() const { return path_; }
  // Fills `box` from the file once it is needed, as `growth` says; a box
  // whose file could not be read takes no typing that could not be saved.
  // Whoever saves takes the box's text first, which reads the file.
  void LoadInto(LineTextBox& box, LineTextBox::FileGrowth growth);

  // Tells the parent, the first time only, that the file could not be read.
  void TellIfUnreadable();
  // Replaces the file with `text` and one more CR LF. False, the parent
  // told, when the file could not be read or written; it is then as it was.
  bool SaveAsOneItem(const std::string& text);

 private:
  FamilyStore& family_files_;
  FamilyFile file_;
  std::string path_;
  MessageBoxes& boxes_;
  Gtk::Window& dialog_;
  LineTextBox* box_ = nullptr;
  bool unreadable_ = false;
  std::string unreadable_reason_;
  bool told_unreadable_ = false;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_PAGE_SUPPORT_H_
