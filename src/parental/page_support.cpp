/*
 * Converts captions to GTK's form, words the file messages, and carries a page's file between disk
 * and box. Loading only leaves a callback with the box; the outcome of the later read, kept in
 * `unreadable_`, decides whether a save is refused.
 */
#include "parental/page_support.h"

namespace pipkin {

std::string MnemonicCaption(std::string_view caption) {
  std::string gtk;
  // GTK takes a single underscore as the access key mark, so a literal one is doubled: "&My_list"
  // becomes "_My__list".
  for (char c : caption) {
    if (c == '_')
      gtk += "__";
    else if (c == '&')
      gtk += '_';
    else
      gtk += c;
  }
  return gtk;
}

std::string CouldNotReadMessage(const std::string& path,
                                const std::string& reason) {
  return "Pipkin could not read the file\n" + path + "\n(" + reason +
         "),\nso it will not be saved over until Pipkin is started again.";
}

std::string CouldNotSaveMessage(const std::string& path) {
  return "Pipkin could not save the file\n" + path +
         "\nNothing was lost: your changes are still here.";
}

void PageFile::LoadInto(LineTextBox& box, LineTextBox::FileGrowth growth) {
  box_ = &box;
  unreadable_ = false;
  // The callback holds this object by address, so the object must still exist when the read
  // finally happens.
  box.LoadWhenNeeded(
      path_, growth,
      [this, &box](ReadStatus status, const std::string& reason) {
        unreadable_ = status == ReadStatus::kUnreadable;
        unreadable_reason_ = reason;
        if (unreadable_) box.SetEditable(false);
      },
      InfoOf(file_).max_bytes);
}

void PageFile::TellIfUnreadable() {
  // Whether it could be read is known once it has been.
  if (box_) box_->Needed();
  if (!unreadable_ || told_unreadable_) return;
  told_unreadable_ = true;
  boxes_.Open(&dialog_, MessageKind::kRefusal,
              CouldNotReadMessage(path_, unreadable_reason_), nullptr);
}

bool PageFile::SaveAsOneItem(const std::string& text) {
  // Unlike TellIfUnreadable, this tells the parent at each attempt.
  if (unreadable_) {
    boxes_.Open(&dialog_, MessageKind::kRefusal,
                CouldNotReadMessage(path_, unreadable_reason_), nullptr);
    return false;
  }
  if (family_files_.Write(file_, text + "\r\n").written) return true;
  boxes_.Open(&dialog_, MessageKind::kRefusal, CouldNotSaveMessage(path_),
              nullptr);
  return false;
}

}  // namespace pipkin
