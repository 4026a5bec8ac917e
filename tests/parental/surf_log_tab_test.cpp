// The Surf Log tab alone in a test window.
#include "parental/surf_log_tab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "parental/settings_page_fixture.h"
#include "storage/family_directory.h"
#include "storage/regular_file.h"
#include "support/fake_clock.h"
#include "surflog/surf_log.h"

namespace pipkin {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

class SurfLogTabTest : public testing::SettingsPageTest {
 protected:
  std::string LogPath() const { return app_.Path("log.txt"); }
  // Shown, or hidden as the dialog is when it is created.
  void Open(bool shown = true) {
    tab_ = std::make_unique<SurfLogTab>(family_files_, boxes_, window_,
                                        undo_text_);
    if (shown) Show(*tab_);
    tab_->Load();
  }
  Gtk::TextView& Box() {
    return testing::FindWidgetAs<Gtk::TextView>(tab_->widget(),
                                                "surf-log-text");
  }
  Gtk::Button& ClearButton() {
    return testing::FindWidgetAs<Gtk::Button>(tab_->widget(),
                                              "surf-log-clear-button");
  }
  void ClickApply() {
    Click(testing::FindWidgetAs<Gtk::Button>(tab_->widget(),
                                             "surf-log-apply-button"));
  }
  void ClickClear() { Click(ClearButton()); }

  SurfLogUndoText undo_text_;
  testing::FakeClock clock_;
  std::unique_ptr<SurfLogTab> tab_;
};

TEST_F(SurfLogTabTest, LoadAndApplyAddOneEmptyLine) {
  WriteBytes(LogPath(), "first\r\nsecond\r\n");
  Open();
  EXPECT_EQ(BoxText(Box()), "first\r\nsecond\r\n");
  ClickApply();
  EXPECT_EQ(ReadBytes(LogPath()), "first\r\nsecond\r\n\r\n");
  EXPECT_EQ(ClearButton().get_label(), "_Clear");
  EXPECT_TRUE(boxes_.asked().empty());
}

TEST_F(SurfLogTabTest, TabGoesFromTheBoxToApplyThenClear) {
  Open();
  Box().grab_focus();
  PressKey(window_, GDK_KEY_Tab);
  EXPECT_EQ(window_.get_focus()->get_name(), "surf-log-apply-button");
  PressKey(window_, GDK_KEY_Tab);
  EXPECT_EQ(window_.get_focus()->get_name(), "surf-log-clear-button");
  // Tab moved on: it is not typed into the box.
  EXPECT_EQ(BoxText(Box()), ReadBytes(LogPath()));
}

TEST_F(SurfLogTabTest, PageKeepsItsSizeWithWhatItHolds) {
  WriteBytes(LogPath(), std::string(5000, 'x') + "\r\n");
  Open();
  ExpectPageSize(*tab_);
}

TEST_F(SurfLogTabTest, StartOfRunRecordReadsBackAsTwoEmptyLines) {
  std::filesystem::remove(LogPath());
  AppendStartOfRunRecord(family_files_, clock_);
  std::string surfing = "SURFING: " + GeneralDateText(clock_.Now());
  ASSERT_EQ(ReadBytes(LogPath()), surfing + "\r\n\r\r\n");
  Open();
  EXPECT_EQ(BoxText(Box()), surfing + "\r\n\r\n\r\n");
  ClickApply();
  EXPECT_EQ(ReadBytes(LogPath()), surfing + "\r\n\r\n\r\n\r\n");
}

TEST_F(SurfLogTabTest, ClearThenApplyLeavesCrLfAndTheNextRecordFollowsIt) {
  WriteBytes(LogPath(), "old run\r\n");
  Open();
  ClickClear();
  EXPECT_EQ(BoxText(Box()), "");
  EXPECT_EQ(ClearButton().get_label(), "Undo");
  ClickApply();
  EXPECT_EQ(ReadBytes(LogPath()), "\r\n");

  AppendEndOfRunRecord(family_files_, clock_, {"http://a/"});
  EXPECT_EQ(
      ReadBytes(LogPath()),
      "\r\nhttp://a/\r\n\r\nFINISHED AT: " + GeneralDateText(clock_.Now()) +
          "\r\n\r\n" + std::string(44, '-') + "\r\n");
}

TEST_F(SurfLogTabTest, UndoBringsBackWhatTheLastClearTook) {
  WriteBytes(LogPath(), "log\r\n");
  Open();
  // Edits before a Clear are part of what it keeps; typing into the emptied
  // box is lost by Undo.
  Box().get_buffer()->insert(Box().get_buffer()->end(), "edit");
  ClickClear();
  Box().get_buffer()->set_text("typed after clear");
  ClickClear();
  EXPECT_EQ(BoxText(Box()), "log\r\nedit");
  EXPECT_EQ(ClearButton().get_label(), "Clear");

  // Clear, Undo, Clear: the second Clear keeps the box as it is then.
  Box().get_buffer()->set_text("second");
  ClickClear();
  EXPECT_EQ(undo_text_.text(), "second");
  ClickClear();
  EXPECT_EQ(BoxText(Box()), "second");
  // Undo does not empty the kept text.
  EXPECT_EQ(undo_text_.text(), "second");
}

TEST_F(SurfLogTabTest, ApplyBetweenClearAndUndoKeepsTheFileEmptied) {
  WriteBytes(LogPath(), "log\r\n");
  Open();
  ClickClear();
  ClickApply();
  ClickClear();
  EXPECT_EQ(BoxText(Box()), "log\r\n");
  EXPECT_EQ(ReadBytes(LogPath()), "\r\n");
  EXPECT_EQ(ClearButton().get_label(), "Clear");
}

TEST_F(SurfLogTabTest, ClearsAndEditsSurviveHidingAndShowing) {
  WriteBytes(LogPath(), "log\r\n");
  Open();
  ClickClear();
  HideAndShowAgain();
  EXPECT_EQ(ClearButton().get_label(), "Undo");
  ClickClear();
  EXPECT_EQ(BoxText(Box()), "log\r\n");
}

TEST_F(SurfLogTabTest, UndoTextOutlivesTheTabThatCleared) {
  WriteBytes(LogPath(), "kept for the run\r\n");
  {
    SurfLogTab tab(family_files_, boxes_, window_, undo_text_);
    tab.Load();
    window_.add(tab.widget());
    window_.show_all();
    ASSERT_TRUE(testing::WaitUntil([&] { return window_.get_mapped(); }));
    Click(testing::FindWidgetAs<Gtk::Button>(tab.widget(),
                                             "surf-log-clear-button"));
    window_.remove();
  }
  EXPECT_EQ(undo_text_.text(), "kept for the run\r\n");
  WriteBytes(LogPath(), "new\r\n");
  SurfLogTab tab(family_files_, boxes_, window_, undo_text_);
  tab.Load();
  window_.add(tab.widget());
  window_.show_all();
  // A new tab starts in the Clear state: its Clear keeps its own text.
  auto& clear =
      testing::FindWidgetAs<Gtk::Button>(tab.widget(), "surf-log-clear-button");
  EXPECT_EQ(clear.get_label(), "_Clear");
  Click(clear);
  EXPECT_EQ(undo_text_.text(), "new\r\n");
  window_.remove();
}

TEST_F(SurfLogTabTest, LargeLogFillsOnIdleAndApplyWritesItAll) {
  std::string log;
  for (int run = 0; log.size() < (3 << 20); ++run) {
    log += "SURFING: run " + std::to_string(run) + "\r\n\r\n\r\n";
  }
  WriteBytes(LogPath(), log);
  // Hidden, as the dialog is created, so that the box is not laid out.
  Open(/*shown=*/false);
  // Apply at once: nothing still on its way into the box is left out. (A
  // hidden button takes no mouse: its signal stands for the click.)
  testing::FindWidgetAs<Gtk::Button>(tab_->widget(), "surf-log-apply-button")
      .clicked();
  EXPECT_EQ(ReadBytes(LogPath()), log + "\r\n");

  WriteBytes(LogPath(), log);
  tab_->Load();
  EXPECT_FALSE(Box().get_editable());
  EXPECT_TRUE(testing::WaitUntil([&] { return Box().get_editable(); }));
  Show(*tab_);
  EXPECT_EQ(BoxText(Box()), log);
}

// The log is read only once the page is first shown, yet shows what it
// held at the load: the records the run appends meanwhile are not in it. A
// log that is no longer the one loaded, only grown, is read whole.
TEST_F(SurfLogTabTest, LogReadWhenShownIsTheLogAtTheLoad) {
  enum class Then { kAppend, kRewriteShorter, kReplaceByRename, kNothing };
  struct Case {
    const char* name;
    const char* at_load;  // nullptr: no file
    Then then;
    const char* bytes;
    const char* box;
  };
  const Case kCases[] = {
      {"grown by a record", "first\r\nlast", Then::kAppend, "\r\nnext\r\n",
       "first\r\nlast\r\n"},
      {"unchanged", "first\r\n", Then::kNothing, "", "first\r\n"},
      {"rewritten shorter", "first\r\nsecond\r\n", Then::kRewriteShorter,
       "x\r\n", "x\r\n"},
      {"replaced, longer", "first\r\n", Then::kReplaceByRename,
       "first\r\nsecond\r\n", "first\r\nsecond\r\n"},
      // The first run's start record makes the log after the load.
      {"made after the load", nullptr, Then::kAppend, "SURFING: now\r\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(LogPath());
    if (c.at_load) WriteBytes(LogPath(), c.at_load);
    Open(/*shown=*/false);
    switch (c.then) {
      case Then::kAppend: {
        std::ofstream log(LogPath(), std::ios::binary | std::ios::app);
        log << c.bytes;
        break;
      }
      case Then::kRewriteShorter:
        WriteBytes(LogPath(), c.bytes);
        break;
      case Then::kReplaceByRename:
        WriteBytes(LogPath() + ".new", c.bytes);
        std::filesystem::rename(LogPath() + ".new", LogPath());
        break;
      case Then::kNothing:
        break;
    }
    Show(*tab_);
    EXPECT_EQ(BoxText(Box()), c.box);
    EXPECT_TRUE(Box().get_editable());
    ClickApply();
    EXPECT_EQ(ReadBytes(LogPath()), std::string(c.box) + "\r\n");
    EXPECT_TRUE(boxes_.asked().empty());
    window_.remove();
    tab_.reset();
  }
}

// Clear on a page never shown keeps the log as it was at the load.
TEST_F(SurfLogTabTest, ClearBeforeThePageIsShownKeepsTheLogAtTheLoad) {
  WriteBytes(LogPath(), "old run\r\n");
  Open(/*shown=*/false);
  {
    std::ofstream log(LogPath(), std::ios::binary | std::ios::app);
    log << "this run\r\n";
  }
  ClearButton().clicked();
  EXPECT_EQ(undo_text_.text(), "old run\r\n");
  Show(*tab_);
  EXPECT_EQ(BoxText(Box()), "");
  EXPECT_EQ(ClearButton().get_label(), "Undo");
}

// Nothing of the log is read at the load: one that cannot be read by the
// time the page is shown is the unreadable log.
TEST_F(SurfLogTabTest, LogUnreadableByTheTimeItIsShownIsNeverOverwritten) {
  WriteBytes(LogPath(), "log\r\n");
  Open(/*shown=*/false);
  MakeUnreadable(LogPath(), app_.Path("elsewhere"));
  Show(*tab_);
  EXPECT_EQ(BoxText(Box()), "");
  EXPECT_FALSE(Box().get_editable());
  ExpectUnreadableToldAndKept(*tab_, LogPath(), [&] { ClickApply(); });
}

// Entered before its box was ever on screen, the page reads the log then,
// so that an unreadable one is told at once and not saved over.
TEST_F(SurfLogTabTest,
       LogUnreadableWhenEnteredUnshownIsToldAndNeverOverwritten) {
  MakeUnreadable(LogPath(), app_.Path("elsewhere"));
  Open(/*shown=*/false);
  ExpectUnreadableToldAndKept(*tab_, LogPath(), [&] {
    Show(*tab_);
    ClickApply();
  });
}

TEST_F(SurfLogTabTest, FailedSaveIsRefusedNamingTheFileAndLosesNothing) {
  WriteBytes(LogPath(), "log\r\n");
  Open();
  ClickClear();
  MakeUnsavable(LogPath());
  ClickApply();
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
  EXPECT_NE(boxes_.asked()[0].text.find(LogPath()), std::string::npos);
  EXPECT_EQ(ClearButton().get_label(), "Undo");
  ClickClear();
  EXPECT_EQ(BoxText(Box()), "log\r\n");
}

TEST_F(SurfLogTabTest, UnreadableLogIsReportedAndNeverOverwritten) {
  MakeUnreadable(LogPath(), app_.Path("elsewhere"));
  Open();
  EXPECT_TRUE(boxes_.asked().empty());
  tab_->Entered();
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_NE(boxes_.asked()[0].text.find(LogPath()), std::string::npos);
  ClickApply();
  EXPECT_EQ(boxes_.asked().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_symlink(LogPath()));
}

// Larger than the tab can show, the log is not read (a sparse file is as
// large as any), and an Apply would lose what it holds.
TEST_F(SurfLogTabTest, LogLargerThanTheTabCanShowIsToldAndNeverOverwritten) {
  std::filesystem::resize_file(LogPath(), kSurfLogMaxBytes + 1);
  Open();
  tab_->Entered();
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_NE(boxes_.asked()[0].text.find(LogPath() + "\n(" +
                                        TooLargeReason(kSurfLogMaxBytes) + ")"),
            std::string::npos)
      << boxes_.asked()[0].text;
  EXPECT_EQ(BoxText(Box()), "");
  ClickApply();
  EXPECT_EQ(boxes_.asked().size(), 2u);
  EXPECT_EQ(std::filesystem::file_size(LogPath()), kSurfLogMaxBytes + 1);
}

}  // namespace
}  // namespace pipkin
