#ifndef PIPKIN_TESTS_PARENTAL_SETTINGS_PAGE_FIXTURE_H_
#define PIPKIN_TESTS_PARENTAL_SETTINGS_PAGE_FIXTURE_H_

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <string>

#include "parental/settings_page.h"
#include "storage/local_family_store.h"
#include "support/gui.h"
#include "support/temp_dir.h"
#include "ui/placement.h"

namespace pipkin::testing {

// The text of a multi-line box as the parent sees it.
inline std::string BoxText(Gtk::TextView& view) {
  return view.get_buffer()->get_text();
}

// Puts a failing save in the place of `path`: a directory, which no file
// can be renamed over.
inline void MakeUnsavable(const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
}

// Makes `path` a file that opens but cannot be read: a link to a
// directory. A save over it would replace the link with a file, which the
// tests can see (they run as any user, root included).
inline void MakeUnreadable(const std::string& path, const std::string& dir) {
  std::filesystem::remove(path);
  std::filesystem::create_directory(dir);
  std::filesystem::create_directory_symlink(dir, path);
}

// One settings page alone in a test window, standing in for the dialog.
class SettingsPageTest : public ::testing::Test {
 protected:
  SettingsPageTest() { LayOutAppDirectory(app_.path()); }

  void Show(SettingsPage& page) {
    window_.add(page.widget());
    window_.show_all();
    ASSERT_TRUE(WaitUntil([&] { return window_.get_mapped(); }));
    GiveKeyboardFocus(window_);
  }
  // The page asks for its 4950 x 4440 twips and no more, whatever it holds.
  void ExpectPageSize(SettingsPage& page) {
    Twips twips = Twips::ForScreen(window_.get_screen());
    int minimum = 0;
    int natural = 0;
    page.widget().get_preferred_width(minimum, natural);
    EXPECT_EQ(natural, twips.ToPixels(4950));
    page.widget().get_preferred_height(minimum, natural);
    EXPECT_EQ(natural, twips.ToPixels(4440));
  }
  // As the dialog's OK and the next opening do.
  void HideAndShowAgain() {
    window_.hide();
    window_.show();
    ASSERT_TRUE(WaitUntil([&] { return window_.get_mapped(); }));
  }

  // The parent is told of the file at `path` that could not be read once,
  // on entering the tab, and `apply` is refused without touching it (a link
  // there, as MakeUnreadable leaves it).
  void ExpectUnreadableToldAndKept(SettingsPage& page, const std::string& path,
                                   const std::function<void()>& apply) {
    EXPECT_TRUE(boxes_.asked().empty());
    page.Entered();
    ASSERT_EQ(boxes_.asked().size(), 1u);
    EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
    EXPECT_NE(boxes_.asked()[0].text.find(path + "\n(it is a directory)"),
              std::string::npos)
        << boxes_.asked()[0].text;
    apply();
    EXPECT_EQ(boxes_.asked().size(), 2u);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
  }

  TempDir app_;
  LocalFamilyStore family_files_{AppDirectory(app_.path().string())};
  ScriptedMessageBoxes boxes_;
  Gtk::Window window_;
};

}  // namespace pipkin::testing

namespace pipkin {

using testing::BoxText;
using testing::Click;
using testing::MakeUnreadable;
using testing::MakeUnsavable;
using testing::PressKey;

}  // namespace pipkin

#endif  // PIPKIN_TESTS_PARENTAL_SETTINGS_PAGE_FIXTURE_H_
