#ifndef PIPKIN_TESTS_SURFLOG_JOURNAL_DUMP_H_
#define PIPKIN_TESTS_SURFLOG_JOURNAL_DUMP_H_

#include <cstdint>
#include <string>
#include <vector>

namespace pipkin::testing {

// The rows of a journal file as short texts, times in seconds after
// `base`, for tests to compare whole:
//   visits    "+0..+90 http://a.test/ a.test 'A' replaced"
//             (" unchecked", " unstored=N" when so; "..open" while going)
//   refusals  "+5 navigation block-list bad.test http://bad.test/ 'bad.test'
//             x1"
//   parental  "+7 wrong-password", "+8 ask-granted page http://a.test/",
//             "+9 grant-given site a.test +9..+909" ("..always" for good)
//   runs      "+0..+120 closed" (or "open", "recovered"; " unstored=N")
struct JournalDump {
  std::vector<std::string> visits;
  std::vector<std::string> refusals;
  std::vector<std::string> parental;
  std::vector<std::string> runs;
  std::string error;  // why the file could not be read
};

JournalDump DumpJournal(const std::string& path, int64_t base);

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SURFLOG_JOURNAL_DUMP_H_
