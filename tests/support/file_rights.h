#ifndef PIPKIN_TESTS_SUPPORT_FILE_RIGHTS_H_
#define PIPKIN_TESTS_SUPPORT_FILE_RIGHTS_H_

#include <string>

namespace pipkin::testing {

// While it lives, the rights of files hold for this thread, and for the
// threads it starts meanwhile, even when the tests run as root: root's
// power to read and search past them is laid down, and taken up again at
// the end. A file without the read right is then unreadable here as it is
// to the account of a family. Does nothing for other accounts, which are
// held to the rights anyway.
class FileRightsHold {
 public:
  FileRightsHold();
  FileRightsHold(const FileRightsHold&) = delete;
  FileRightsHold& operator=(const FileRightsHold&) = delete;
  ~FileRightsHold();

  // False when root's power could not be laid down: a test that needs it
  // is then skipped.
  bool holding() const { return holding_; }

 private:
  bool lowered_ = false;
  bool holding_ = true;
};

// A file at `path` holding `bytes` that its owner may not read.
void WriteUnreadable(const std::string& path, const std::string& bytes);

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_FILE_RIGHTS_H_
