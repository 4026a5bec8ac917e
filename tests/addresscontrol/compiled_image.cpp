/*
 * Builds block lists for tests along two routes. Lines can be written to a temporary list file,
 * compiled into an image file, read back as bytes and opened again as a list by ListFromImage.
 * EditedList instead finds the edit between two versions of the lines, makes a ListDelta from it
 * and lays that over the list of the earlier lines. The temporary files belong to the single call
 * that makes them.
 */
#include "compiled_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "addresscontrol/list_delta.h"
#include "storage/text_line_file.h"
#include "support/temp_dir.h"

namespace pipkin::testing {

// The output is read back whatever the status, so a caller must look at the status before taking
// the bytes for an image.
std::vector<std::byte> CompileListFile(const std::string& list_path,
                                       CompileStatus* status) {
  TempDir dir;
  std::string out_path = dir.Path("list.image");
  int fd = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  CompileStatus result = WriteCompiledBlockList(list_path, fd);
  close(fd);
  if (status) *status = result;
  return ReadBytesAsImage(out_path);
}

std::vector<std::byte> ReadBytesAsImage(const std::string& path) {
  std::string bytes = ReadBytes(path);
  auto begin = reinterpret_cast<const std::byte*>(bytes.data());
  return std::vector<std::byte>(begin, begin + bytes.size());
}

std::vector<std::byte> CompileLines(const std::vector<std::string>& lines) {
  TempDir dir;
  std::string list_path = dir.Path("nosurf.txt");
  EXPECT_TRUE(ReplaceAllLines(list_path, lines));
  // Starts as a failure, so the check below passes only if the compile reported kDone.
  CompileStatus status = CompileStatus::kWriteFailed;
  std::vector<std::byte> image = CompileListFile(list_path, &status);
  EXPECT_EQ(status, CompileStatus::kDone);
  return image;
}

std::optional<BlockList> ListFromImage(const std::vector<std::byte>& image) {
  // Passed on twice: as the bytes to read and as the owner that keeps them alive. The caller may
  // change or drop its own image afterwards.
  auto copy = std::make_shared<const std::vector<std::byte>>(image);
  return BlockList::FromImage(std::span(*copy), copy);
}

std::string LinesText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

namespace {

std::string StyledText(const std::vector<std::string>& lines, int style) {
  if (style == 0) return LinesText(lines);
  std::string text = style == 1 ? "\xEF\xBB\xBF" : "";
  for (const std::string& line : lines) text += line + "\n";
  // Drops the last line's LF, so "a" and "b" give "a\nb"; with no lines there is nothing to drop.
  if (style == 2 && !text.empty()) text.pop_back();
  return text;
}

}  // namespace

std::optional<BlockList> EditedList(const std::vector<std::string>& before,
                                    const std::vector<std::string>& after,
                                    bool* edited_read, EditFinding finding,
                                    int style) {
  TempDir dir;
  std::optional<ListEdit> edit;
  std::optional<ListLineIndex> index;
  if (finding == EditFinding::kIndexed) {
    std::string before_path = dir.Path("before.txt");
    std::string after_path = dir.Path("after.txt");
    WriteBytes(before_path, StyledText(before, style));
    WriteBytes(after_path, StyledText(after, style));
    std::optional<ListFileVersion> old_version =
        ListFileVersion::Open(before_path, *StatListFile(before_path));
    std::optional<ListFileVersion> new_version =
        ListFileVersion::Open(after_path, *StatListFile(after_path));
    EXPECT_TRUE(old_version && new_version);
    // The checks above only record a failure and go on, so the function has to leave by itself
    // before using an empty optional.
    if (!old_version || !new_version) return std::nullopt;
    // The index takes over the old version, which is reached through index->version() from here
    // on.
    index = ListLineIndex::Make(std::move(*old_version), 10000, nullptr, 3);
    EXPECT_TRUE(index.has_value());
    if (!index) return std::nullopt;
    edit = DiffListFiles(index->version(), *new_version, 10000, &*index, 16);
  } else {
    edit = DiffListTexts(LinesText(before), LinesText(after), 10000);
  }
  if (!edit) return std::nullopt;
  if (finding == EditFinding::kTextSearched)
    edit->edited_text = LinesText(after);
  // Cleared first because the callback below only ever sets it to true: it stays false when Make
  // never asks for the lines of the new list.
  if (edited_read) *edited_read = false;
  std::optional<ListDelta> delta = ListDelta::Make(
      *edit,
      [&](const std::function<void(std::string_view)>& take) {
        if (edited_read) *edited_read = true;
        for (const std::string& line : after) take(line);
        return true;
      },
      10000, [](const std::function<void(std::string_view)>&) { return true; },
      index ? &*index : nullptr);
  if (!delta) return std::nullopt;
  return BlockList::Edited(BlockList(before),
                           std::make_shared<ListDelta>(std::move(*delta)));
}

}  // namespace pipkin::testing
