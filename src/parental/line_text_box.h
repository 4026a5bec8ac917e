#ifndef PIPKIN_PARENTAL_LINE_TEXT_BOX_H_
#define PIPKIN_PARENTAL_LINE_TEXT_BOX_H_

#include <gtkmm.h>
#include <sys/types.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "storage/text_line_file.h"

namespace pipkin {

// A multi-line text box with a vertical scroll bar only, holding a file of
// CR LF lines as one text. The file is read at once, but goes into the box
// a slice at a time while the program is idle: a log of years or a list of
// a million lines would otherwise stop every window for a second or more.
// The text is laid out only once the box is first on screen and full: laying
// out a large text costs far more than holding it, and a box that the
// parent never opens need not pay for it. For the same reason a file can be
// read only once the box is first needed (see LoadWhenNeeded).
class LineTextBox {
 public:
  // How the file may change between LoadWhenNeeded and the read.
  enum class FileGrowth {
    // Only by another program: whatever it holds at the read is read.
    kAnyChange,
    // Only by lines added at its end (a log): what it held at
    // LoadWhenNeeded is read, and nothing added since.
    kAppendOnly,
  };

  LineTextBox();
  LineTextBox(const LineTextBox&) = delete;
  LineTextBox& operator=(const LineTextBox&) = delete;
  ~LineTextBox();

  Gtk::Widget& widget() { return scrolled_; }
  Gtk::TextView& view() { return view_; }

  // How a read went, and why a file could not be read.
  using Loaded = std::function<void(ReadStatus, const std::string& reason)>;

  // Replaces the text with every line of the file, each followed by CR LF.
  // The box takes no typing until it is full. An unreadable file, or one
  // larger than `max_bytes`, leaves it empty.
  ReadStatus Load(const std::string& path,
                  size_t max_bytes = std::numeric_limits<size_t>::max(),
                  const Loaded& loaded = nullptr);
  // Load as if done now, but the file is read only when the box is first
  // needed: on screen, Needed(), or its text asked for or replaced. Counts
  // as a change of the text now, as Load does; `loaded` hears how the read
  // went. Once the box has been needed, it is Load.
  void LoadWhenNeeded(const std::string& path, FileGrowth growth, Loaded loaded,
                      size_t max_bytes = std::numeric_limits<size_t>::max());
  // Reads a file left for later now, and fills the box with it.
  void Needed();
  bool filling() const { return !unfilled_.empty() || unread_.has_value(); }

  // The whole text, with the box's own line breaks made CR LF. A fill under
  // way is finished first, so nothing of the file is left out.
  std::string Text();
  // Replaces the text; a fill under way ends.
  void SetText(const std::string& text);

  // Whether the parent may type in it, once it is full.
  void SetEditable(bool editable);

  // Every change of the text: each one the parent makes, and one for each
  // Load or SetText.
  sigc::signal<void()>& signal_changed() { return changed_; }

 private:
  // Which file was there and how long it was, taken without reading it.
  struct FileMark {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
  };
  struct UnreadFile {
    std::string path;
    FileGrowth growth;
    FileMark mark;
    Loaded loaded;
    size_t max_bytes;
  };
  static FileMark MarkOf(const std::string& path);
  // Fills the box with the file's text and tells `loaded` how the read
  // went.
  ReadStatus Fill(FileText file, const Loaded& loaded);
  bool FillSlice();
  void FinishFill();
  void StopFill();
  // Hands the text to the view once the box is on screen and full.
  void ShowTextWhenDue();
  void HideText();
  // Whether the view holds the box's own buffer, not a stand-in.
  bool TextShown() const;

  Gtk::ScrolledWindow scrolled_;
  Gtk::TextView view_;
  Glib::RefPtr<Gtk::TextBuffer> buffer_ = Gtk::TextBuffer::create();
  sigc::connection view_mapped_;
  bool editable_ = true;
  // Whether the box has been needed once (see LoadWhenNeeded).
  bool needed_ = false;
  // The file that LoadWhenNeeded left for later.
  std::optional<UnreadFile> unread_;
  // The file's text still to go into the box, from `unfilled_start_` on.
  std::string unfilled_;
  size_t unfilled_start_ = 0;
  sigc::connection fill_;
  bool quiet_ = false;
  sigc::connection buffer_changed_;
  sigc::signal<void()> changed_;
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_LINE_TEXT_BOX_H_
