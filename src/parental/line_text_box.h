#ifndef PIPKIN_PARENTAL_LINE_TEXT_BOX_H_
#define PIPKIN_PARENTAL_LINE_TEXT_BOX_H_

#include <gtkmm.h>

#include <string>

#include "storage/text_line_file.h"

namespace pipkin {

// A multi-line text box with a vertical scroll bar only, holding a file of
// CR LF lines as one text. The file is read at once, but goes into the box
// a slice at a time while the program is idle: a log of years or a list of
// a million lines would otherwise stop every window for a second or more.
// The text is laid out only once the box is first on screen and full: laying
// out a large text costs far more than holding it, and a box that the
// parent never opens need not pay for it.
class LineTextBox {
 public:
  LineTextBox();
  LineTextBox(const LineTextBox&) = delete;
  LineTextBox& operator=(const LineTextBox&) = delete;
  ~LineTextBox();

  Gtk::Widget& widget() { return scrolled_; }
  Gtk::TextView& view() { return view_; }

  // Replaces the text with every line of the file, each followed by CR LF.
  // The box takes no typing until it is full. An unreadable file leaves it
  // empty.
  ReadStatus Load(const std::string& path);
  bool filling() const { return !unfilled_.empty(); }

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
