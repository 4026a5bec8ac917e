#ifndef PIPKIN_TESTS_ADDRESSCONTROL_COMPILED_IMAGE_H_
#define PIPKIN_TESTS_ADDRESSCONTROL_COMPILED_IMAGE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "addresscontrol/block_list.h"

namespace pipkin::testing {

// The list file `list_path` compiled by WriteCompiledBlockList; the status
// goes to `status` when given.
std::vector<std::byte> CompileListFile(const std::string& list_path,
                                       CompileStatus* status = nullptr);

// The bytes of the file at `path`.
std::vector<std::byte> ReadBytesAsImage(const std::string& path);

// `lines` written as a CR LF list file in a temporary directory, then
// compiled.
std::vector<std::byte> CompileLines(const std::vector<std::string>& lines);

// A list answering from a copy of `image` that only the list keeps alive;
// nullopt when FromImage refuses it.
std::optional<BlockList> ListFromImage(const std::vector<std::byte>& image);

// How EditedList finds the lines of `after` that name what was removed.
enum class EditFinding {
  kEveryLineRead,
  // Its text searched where it can be.
  kTextSearched,
  // Both written to files, the edit found between the two files
  // (DiffListFiles, in small blocks), and the lines found in the file of
  // `before` by its ListLineIndex (of small stretches); `style` says how
  // the files are written: 0 lines ended by CR LF, 1 by LF after a UTF-8
  // mark, 2 by LF with none after the last.
  kIndexed,
};

// The list `after` as an edit beside `before` compiled whole: the edit
// found by DiffListTexts, its delta made by ListDelta::Make, which reads
// every line of `after` or finds the lines as `finding` says.
// `edited_read`, when given, is told whether Make read every line.
// nullopt when no delta was made.
std::optional<BlockList> EditedList(
    const std::vector<std::string>& before,
    const std::vector<std::string>& after, bool* edited_read = nullptr,
    EditFinding finding = EditFinding::kEveryLineRead, int style = 0);

// `lines`, each ended by CR LF, as ReadLinesAsText gives a file's.
std::string LinesText(const std::vector<std::string>& lines);

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_ADDRESSCONTROL_COMPILED_IMAGE_H_
