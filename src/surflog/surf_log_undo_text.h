#ifndef PIPKIN_SURFLOG_SURF_LOG_UNDO_TEXT_H_
#define PIPKIN_SURFLOG_SURF_LOG_UNDO_TEXT_H_

#include <string>
#include <utility>

namespace pipkin {

// The text the Surf Log tab's Clear last put aside, for its Undo. It
// belongs to the run, not to the settings dialog: the browser window keeps
// the one of the run, so a Clear can still be undone after the dialog that
// made it has gone and a new one has loaded the log again. Empty at start;
// replaced only by the next Clear.
class SurfLogUndoText {
 public:
  const std::string& text() const { return text_; }
  void Set(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_SURF_LOG_UNDO_TEXT_H_
