#include "surflog/lost_records.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>

#include "base/glib_memory.h"
#include "storage/text_line_file.h"

namespace pipkin {
namespace {

constexpr char kNoteFile[] = "surf-log-lost.txt";
// A few hundred losses; a note larger than this is no note of ours.
constexpr size_t kNoteMaxBytes = 64 << 10;

}  // namespace

LostRecords::LostRecords(const std::string& directory) {
  GCharPtr path(g_build_filename(directory.c_str(), kNoteFile, nullptr));
  path_ = path.get();
}

void LostRecords::Remember(const std::string& lost) {
  if (std::find(known_.begin(), known_.end(), lost) == known_.end()) {
    known_.push_back(lost);
  }
}

void LostRecords::Add(const std::string& lost) {
  Remember(lost);
  // Where that directory cannot be written either, the run still knows.
  GCharPtr directory(g_path_get_dirname(path_.c_str()));
  g_mkdir_with_parents(directory.get(), 0700);
  TextLineFile note(path_, TextLineFile::Mode::kAppend);
  note.WriteLine(lost);
  note.Close();
}

std::vector<std::string> LostRecords::TakeForTheParent() {
  TextLineFile note(path_, TextLineFile::Mode::kRead, kNoteMaxBytes);
  while (!note.AtEnd()) {
    std::string lost = note.ReadLine();
    if (!lost.empty()) Remember(lost);
  }
  // Only a note that was read is done with; one that is no file is left.
  if (note.read_status() == ReadStatus::kRead) unlink(path_.c_str());
  return known_;
}

}  // namespace pipkin
