// The Addresses tab alone in a test window, and beside a real browser
// window on the same application directory.
#include "parental/addresses_tab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "browser/browser_window_fixture.h"
#include "parental/settings_page_fixture.h"
#include "storage/local_family_store.h"
#include "support/http_server.h"
#include "support/utf16.h"

namespace pipkin {
namespace {

using namespace std::string_literals;

class AddressesTabTest : public testing::SettingsPageTest {
 protected:
  std::string ListPath() const { return app_.Path("nosurf.txt"); }
  void Open() {
    tab_ = std::make_unique<AddressesTab>(family_files_, control_, boxes_,
                                          window_);
    Show(*tab_);
  }
  Gtk::TextView& Box() {
    return FindWidgetAs<Gtk::TextView>(tab_->widget(), "block-list-text");
  }
  Gtk::Button& Apply() {
    return FindWidgetAs<Gtk::Button>(tab_->widget(), "addresses-apply-button");
  }

  AddressControl control_{LocalFamilyStore(AppDirectory(app_.path().string()))};
  std::unique_ptr<AddressesTab> tab_;
};

struct LoadCase {
  std::string name;
  std::string file;
  std::string box;
  std::string after_apply;
};

class AddressesTabLoadTest : public AddressesTabTest,
                             public ::testing::WithParamInterface<LoadCase> {};

TEST_P(AddressesTabLoadTest, LoadsEveryLineWithCrLfAndApplyAddsOne) {
  WriteBytes(ListPath(), GetParam().file);
  Open();
  tab_->Load();
  EXPECT_EQ(BoxText(Box()), GetParam().box);
  Click(Apply());
  EXPECT_EQ(ReadBytes(ListPath()), GetParam().after_apply);
  // Each Apply of the same text writes the same file.
  Click(Apply());
  EXPECT_EQ(ReadBytes(ListPath()), GetParam().after_apply);
  EXPECT_TRUE(boxes_.asked().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, AddressesTabLoadTest,
    ::testing::Values(
        LoadCase{"EmptyFile", "", "", "\r\n"},
        LoadCase{"TwoLines", "a\r\nb\r\n", "a\r\nb\r\n", "a\r\nb\r\n\r\n"},
        LoadCase{"LastLineWithoutEnd", "a\r\nb", "a\r\nb\r\n",
                 "a\r\nb\r\n\r\n"},
        LoadCase{"LoneEndsBecomeCrLf", "a\nb\rc", "a\r\nb\r\nc\r\n",
                 "a\r\nb\r\nc\r\n\r\n"},
        LoadCase{"Utf16SavedInUtf8",
                 testing::Utf16Bytes(u"caf\u00E9\r\nb\r\n",
                                     testing::ByteOrder::kLittleEndian),
                 "caf\xC3\xA9\r\nb\r\n", "caf\xC3\xA9\r\nb\r\n\r\n"},
        // Shown as the symbol for NUL, saved as the NUL.
        LoadCase{"NulShownAndKept", "caf\xC3\xA9\0\r\nb\r\n"s,
                 "caf\xC3\xA9\xE2\x90\x80\r\nb\r\n",
                 "caf\xC3\xA9\0\r\nb\r\n\r\n"s}),
    [](const auto& info) { return info.param.name; });

TEST_F(AddressesTabTest, MissingListLoadsEmptyAndApplyCreatesIt) {
  std::filesystem::remove(ListPath());
  Open();
  tab_->Load();
  EXPECT_EQ(BoxText(Box()), "");
  Click(Apply());
  EXPECT_EQ(ReadBytes(ListPath()), "\r\n");
  EXPECT_TRUE(boxes_.asked().empty());
}

// The dialog is made hidden at the first navigation, and the parent may
// never open it: the list is read only once the page is first shown. What
// the box then shows is what the load would have read, unless another
// program changed the list in between; then it is the list as it is now,
// which is what a save would replace.
TEST_F(AddressesTabTest, ListIsReadWhenThePageIsFirstShown) {
  struct Case {
    const char* name;
    const char* at_load;  // nullptr: no file
    const char* at_show;  // nullptr: as at the load
    const char* box;
  };
  const Case kCases[] = {
      {"unchanged", "a\r\nb\r\n", nullptr, "a\r\nb\r\n"},
      {"changed by another program", "a\r\n", "c\r\nd", "c\r\nd\r\n"},
      {"made by another program", nullptr, "c\r\n", "c\r\n"},
      {"removed by another program", "a\r\n", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ListPath());
    if (c.at_load) WriteBytes(ListPath(), c.at_load);
    tab_ = std::make_unique<AddressesTab>(family_files_, control_, boxes_,
                                          window_);
    tab_->Load();
    // The load is a change of the box, as it was when it was read at once.
    EXPECT_TRUE(Apply().is_sensitive());
    if (c.at_show && *c.at_show) {
      WriteBytes(ListPath(), c.at_show);
    } else if (c.at_show) {
      std::filesystem::remove(ListPath());
    }
    Show(*tab_);
    EXPECT_EQ(BoxText(Box()), c.box);
    EXPECT_TRUE(Box().get_editable());
    EXPECT_TRUE(Apply().is_sensitive());
    Click(Apply());
    EXPECT_EQ(ReadBytes(ListPath()), std::string(c.box) + "\r\n");
    EXPECT_TRUE(boxes_.asked().empty());
    tab_->Entered();
    EXPECT_FALSE(Apply().is_sensitive());
    window_.remove();
    tab_.reset();
  }
}

// Nothing of the list is read at the load: a list that cannot be read by
// the time the page is shown is the unreadable list, told and never saved
// over.
TEST_F(AddressesTabTest, ListUnreadableByTheTimeItIsShownIsNeverOverwritten) {
  WriteBytes(ListPath(), "games\r\n");
  tab_ =
      std::make_unique<AddressesTab>(family_files_, control_, boxes_, window_);
  tab_->Load();
  MakeUnreadable(ListPath(), app_.Path("elsewhere"));
  Show(*tab_);
  EXPECT_EQ(BoxText(Box()), "");
  EXPECT_FALSE(Box().get_editable());
  ExpectUnreadableToldAndKept(*tab_, ListPath(), [&] { Apply().clicked(); });
}

// Apply on a page never shown saves the list as the load found it.
TEST_F(AddressesTabTest, ApplyBeforeThePageIsShownSavesTheList) {
  WriteBytes(ListPath(), "a\r\nb");
  tab_ =
      std::make_unique<AddressesTab>(family_files_, control_, boxes_, window_);
  tab_->Load();
  // A hidden button takes no mouse: its signal stands for the click.
  Apply().clicked();
  EXPECT_EQ(ReadBytes(ListPath()), "a\r\nb\r\n\r\n");
  EXPECT_TRUE(control_.SavedListInForce());
  Show(*tab_);
  EXPECT_EQ(BoxText(Box()), "a\r\nb\r\n");
}

// A list too large to compile blocks every address: the parent is told so
// on entering the tab and after an Apply that saved one, once for each
// list, and not when a list in force is saved.
TEST_F(AddressesTabTest, ListTooLargeToUseIsToldToTheParent) {
  std::string words;
  for (int i = 0; i < 20000; ++i) {
    words += "word" + std::to_string(i * 7919) + "xyzzy\r\n";
  }
  WriteBytes(ListPath(), words);
  AddressControl control(LocalFamilyStore(AppDirectory(app_.path().string())),
                         CompiledListDirectory(),
                         CompileBudget{4 << 20, 0, 4 << 20});
  tab_ =
      std::make_unique<AddressesTab>(family_files_, control, boxes_, window_);
  Show(*tab_);
  tab_->Load();
  ASSERT_TRUE(WaitUntil([&] {
    return control.BlockListStatus().problem == ListProblem::kOverBudget;
  }));
  std::string told = ListNotUsedMessage(ListPath(), control.BlockListStatus());
  tab_->Entered();
  tab_->Entered();
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kNotice);
  EXPECT_EQ(boxes_.asked()[0].text, told);
  EXPECT_NE(told.find(ListPath()), std::string::npos);

  Box().get_buffer()->set_text("games\n");
  Click(Apply());
  EXPECT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(control.BlockListStatus(), ListStatus{});

  Box().get_buffer()->set_text(words);
  Click(Apply());
  ASSERT_EQ(boxes_.asked().size(), 2u);
  EXPECT_EQ(boxes_.asked()[1].text, told);
  window_.remove();
  tab_.reset();
}

TEST_F(AddressesTabTest, PageKeepsItsSizeWithWhatItHolds) {
  WriteBytes(ListPath(), std::string(5000, 'x') + "\r\n");
  Open();
  tab_->Load();
  ExpectPageSize(*tab_);
}

TEST_F(AddressesTabTest, ApplyFollowsLoadEditsAndEnteringTheTab) {
  WriteBytes(ListPath(), "games\r\n");
  Open();
  EXPECT_FALSE(Apply().is_sensitive());
  tab_->Load();
  EXPECT_TRUE(Apply().is_sensitive());

  // Entering the tab with the loaded (or any unsaved) text disables Apply;
  // the next keystroke enables it again.
  tab_->Entered();
  EXPECT_FALSE(Apply().is_sensitive());
  Box().grab_focus();
  Box().get_buffer()->place_cursor(Box().get_buffer()->end());
  PressKey(window_, GDK_KEY_x);
  EXPECT_EQ(BoxText(Box()), "games\r\nx");
  EXPECT_TRUE(Apply().is_sensitive());

  // A new line typed in the box is a CR LF line in the file.
  PressKey(window_, GDK_KEY_Return);
  PressKey(window_, GDK_KEY_y);
  Click(Apply());
  EXPECT_EQ(ReadBytes(ListPath()), "games\r\nx\r\ny\r\n");
  EXPECT_TRUE(Apply().is_sensitive());
}

TEST_F(AddressesTabTest, UnsavedEditsSurviveHidingAndShowing) {
  WriteBytes(ListPath(), "a\r\n");
  Open();
  tab_->Load();
  Box().get_buffer()->insert(Box().get_buffer()->end(), "typed");
  HideAndShowAgain();
  EXPECT_EQ(BoxText(Box()), "a\r\ntyped");
  EXPECT_EQ(ReadBytes(ListPath()), "a\r\n");
}

TEST_F(AddressesTabTest, FailedSaveIsRefusedNamingTheFileAndLosesNothing) {
  WriteBytes(ListPath(), "a\r\n");
  Open();
  tab_->Load();
  Box().get_buffer()->insert(Box().get_buffer()->end(), "new");
  MakeUnsavable(ListPath());
  Click(Apply());
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
  EXPECT_NE(boxes_.asked()[0].text.find(ListPath()), std::string::npos);
  EXPECT_EQ(BoxText(Box()), "a\r\nnew");

  // Once the file can be written again, the same text is saved.
  std::filesystem::remove(ListPath());
  Click(Apply());
  EXPECT_EQ(ReadBytes(ListPath()), "a\r\nnew\r\n");
  EXPECT_EQ(boxes_.asked().size(), 1u);
}

TEST_F(AddressesTabTest, UnreadableListIsReportedAndNeverOverwritten) {
  MakeUnreadable(ListPath(), app_.Path("elsewhere"));
  Open();
  // The load comes before the parent is there: nothing is shown yet.
  tab_->Load();
  EXPECT_TRUE(boxes_.asked().empty());
  EXPECT_EQ(BoxText(Box()), "");
  EXPECT_FALSE(Box().get_editable());

  tab_->Entered();
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
  EXPECT_NE(boxes_.asked()[0].text.find(ListPath()), std::string::npos);
  tab_->Entered();
  EXPECT_EQ(boxes_.asked().size(), 1u);

  Box().get_buffer()->set_text("replacement");
  Click(Apply());
  EXPECT_EQ(boxes_.asked().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_symlink(ListPath()));
}

// Apply compiles the saved list right then and returns once the address
// control uses it; a long compile meanwhile leaves the window drawn and
// answering, the page out of reach.
TEST_F(AddressesTabTest, ApplyReturnsWithTheSavedListInForceWindowLive) {
  WriteBytes(ListPath(), "");
  Open();
  tab_->Load();
  std::string text;
  for (int i = 0; i < 50'000; ++i) {
    text += "host" + std::to_string(i) + ".example\r\n";
  }
  text += "zoo.example";
  Box().get_buffer()->set_text(text);
  ASSERT_TRUE(WaitUntil([&] { return !Gtk::Main::events_pending(); }));

  bool returned = false;
  bool loop_ran_during_apply = false;
  bool page_out_of_reach = false;
  Glib::signal_idle().connect_once([&] {
    loop_ran_during_apply = !returned;
    page_out_of_reach = !tab_->widget().is_sensitive();
  });
  Click(Apply());
  returned = true;

  EXPECT_TRUE(control_.SavedListInForce());
  EXPECT_EQ(control_.CheckAddress("http://zoo.example/"),
            AddressCheck::kBlocked);
  EXPECT_TRUE(loop_ran_during_apply);
  EXPECT_TRUE(page_out_of_reach);
  EXPECT_TRUE(tab_->widget().is_sensitive());
  EXPECT_TRUE(Apply().is_sensitive());
  EXPECT_TRUE(boxes_.asked().empty());
}

class AddressesTabWithBrowserTest : public BrowserWindowTest {};

TEST_F(AddressesTabWithBrowserTest, ListSavedHereBlocksAtTheNextNavigation) {
  testing::HttpServer server;
  server.ServePage("/zoo", "<title>Zoo</title>");
  WriteBytes(app_.Path("nosurf.txt"), "");
  std::unique_ptr<BrowserWindow> browser = Open();
  ASSERT_TRUE(WaitForHomePage(*browser));

  Gtk::Window dialog;
  AddressesTab tab(family_files_, browser->address_control(), boxes_, dialog);
  dialog.add(tab.widget());
  dialog.show_all();
  ASSERT_TRUE(WaitUntil([&] { return dialog.get_mapped(); }));
  tab.Load();
  auto& box = FindWidgetAs<Gtk::TextView>(tab.widget(), "block-list-text");
  box.get_buffer()->set_text("zoo");
  Click(FindWidgetAs<Gtk::Button>(tab.widget(), "addresses-apply-button"));
  EXPECT_TRUE(browser->address_control().SavedListInForce());

  auto& address_box = FindWidgetAs<Gtk::ComboBoxText>(*browser, "address-box");
  address_box.get_entry()->set_text(server.Url("/zoo"));
  address_box.get_entry()->activate();
  EXPECT_TRUE(WaitUntil(
      [&] { return address_box.get_entry_text() == "SITE BLOQUED"; }));
  EXPECT_FALSE(server.WasRequested("/zoo"));
}

}  // namespace
}  // namespace pipkin
