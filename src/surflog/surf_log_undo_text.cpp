#include "surflog/surf_log_undo_text.h"

namespace pipkin {

SurfLogUndoText& SurfLogUndoText::OfThisRun() {
  // Never destroyed: the run ends with the program, and a large log's text
  // need not be freed on the way out.
  static auto* run = new SurfLogUndoText;
  return *run;
}

}  // namespace pipkin
