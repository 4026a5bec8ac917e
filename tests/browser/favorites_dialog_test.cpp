// The Favorites dialog, opened from the browser window's Favorites button on
// the real engine against a local server.
#include "browser/favorites_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "browser/browser_window_fixture.h"
#include "support/http_server.h"

namespace pipkin {
namespace {

using testing::AskedMessage;
using testing::CloseByTitleBar;
using testing::DoubleClick;
using testing::HttpServer;
using Lines = std::vector<std::string>;

std::vector<std::string> Rows(Gtk::ListBox& list) {
  std::vector<std::string> rows;
  for (int i = 0; Gtk::ListBoxRow* row = list.get_row_at_index(i); ++i) {
    rows.push_back(static_cast<Gtk::Label*>(row->get_child())->get_text());
  }
  return rows;
}

int Selected(Gtk::ListBox& list) {
  Gtk::ListBoxRow* row = list.get_selected_row();
  return row ? row->get_index() : -1;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_ino;
}

class FavoritesTest : public BrowserWindowTest {
 protected:
  void SetUp() override {
    window_ = Open();
    ASSERT_TRUE(WaitForHomePage(*window_));
    ASSERT_TRUE(WaitUntil([&] {
      return window_->current_page_title() == "Pipkin" &&
             window_->current_page_address() == HomePageAddress();
    }));
  }

  // Presses Favorites and runs `inside` while the dialog is shown; returns
  // once its modal showing has ended.
  void WithFavorites(const std::function<void(FavoritesDialog&)>& inside) {
    EXPECT_TRUE(WhileShown(*FindWidget(*window_, "favorites-button"),
                           " Favorites",
                           [&](Gtk::Window& dialog) {
                             inside(dynamic_cast<FavoritesDialog&>(dialog));
                           }))
        << "no Favorites dialog was shown";
  }

  static Gtk::ListBox& Names(FavoritesDialog& dialog) {
    return FindWidgetAs<Gtk::ListBox>(dialog, "names-list");
  }
  static Gtk::ListBox& Addresses(FavoritesDialog& dialog) {
    return FindWidgetAs<Gtk::ListBox>(dialog, "addresses-list");
  }
  static Gtk::Entry& Box(FavoritesDialog& dialog, const char* name) {
    return FindWidgetAs<Gtk::Entry>(dialog, name);
  }
  static Gtk::Widget& Button(FavoritesDialog& dialog, const char* name) {
    return *FindWidget(dialog, name);
  }
  // Delete and Open, each "enabled" or "disabled".
  static Lines Choice(FavoritesDialog& dialog) {
    Lines state;
    for (const char* name : {"delete-button", "open-button"}) {
      state.push_back(Button(dialog, name).is_sensitive() ? "enabled"
                                                          : "disabled");
    }
    return state;
  }
  static void ChooseName(FavoritesDialog& dialog, int index) {
    Click(*Names(dialog).get_row_at_index(index));
  }

  std::string PrefPath() const { return app_.Path("pref.txt"); }
  std::string Pref() const { return ReadBytes(PrefPath()); }
  std::string Home() const { return HomePageAddress(); }

  HttpServer server_;
  std::unique_ptr<BrowserWindow> window_;
};

const Lines kEnabled = {"enabled", "enabled"};
const Lines kDisabled = {"disabled", "disabled"};

TEST_F(FavoritesTest, EmptyFileThenAddWritesExactlyTwoLines) {
  ASSERT_EQ(Pref(), "");
  WithFavorites([&](FavoritesDialog& dialog) {
    EXPECT_EQ(Rows(Names(dialog)), Lines{});
    EXPECT_EQ(Rows(Addresses(dialog)), Lines{});
    EXPECT_EQ(Choice(dialog), kDisabled);
    // The current page proposed.
    EXPECT_EQ(Box(dialog, "name-box").get_text(), "Pipkin");
    EXPECT_EQ(Box(dialog, "address-box").get_text(), Home());

    Click(Button(dialog, "add-button"));
    EXPECT_EQ(Pref(), "Pipkin\r\n" + Home() + "\r\n");
    EXPECT_EQ(Rows(Names(dialog)), Lines{"Pipkin"});
    EXPECT_EQ(Rows(Addresses(dialog)), Lines{Home()});
    // Nothing chosen by the Add; the boxes keep their text.
    EXPECT_EQ(Selected(Names(dialog)), -1);
    EXPECT_EQ(Choice(dialog), kDisabled);
    EXPECT_EQ(Box(dialog, "name-box").get_text(), "Pipkin");
  });
  EXPECT_TRUE(boxes_.asked().empty());
}

// The writing end of a pipe, opened on a thread of its own: the open returns
// once a reader has opened the other end, and wakes the main loop. Not for
// the processes the program starts: a copy of the writing end there would
// keep the pipe from ever ending.
class PipeWriter {
 public:
  explicit PipeWriter(std::string path)
      : path_(std::move(path)), opener_([this] {
          fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
          g_main_context_wakeup(nullptr);
        }) {}
  ~PipeWriter() { Close(); }
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  bool opened() const { return fd_ >= 0; }

  // The reader sees the pipe end; an open still waiting gets a reader of
  // ours to end its wait.
  void Close() {
    if (opener_.joinable()) {
      int reader = fd_ < 0 ? open(path_.c_str(), O_RDONLY | O_NONBLOCK) : -1;
      opener_.join();
      if (reader >= 0) close(reader);
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  std::atomic<int> fd_{-1};
  std::thread opener_;
};

// Before any page has reported its title and address: the home page is a
// pipe, held open and empty while the dialog is shown. WebKitGTK 2.50 ends a
// pipe's load once it has opened it, unread (its type, inode/fifo, cannot be
// shown); later engines read the pipe and wait for its end. Either way no
// page has reported anything while the dialog is shown, and no load is left
// once the pipe is closed.
TEST_F(BrowserWindowTest, FavoritesBeforeAnyPageProposesEmptyTexts) {
  std::string home = app_.Path("html/intro.htm");
  std::filesystem::remove(home);
  ASSERT_EQ(mkfifo(home.c_str(), 0600), 0);
  PipeWriter writer(home);
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitUntil([&] { return writer.opened(); }))
      << "the engine never opened the home page";
  bool shown = WhileShown(
      *FindWidget(*window, "favorites-button"), " Favorites",
      [&](Gtk::Window& dialog) {
        EXPECT_EQ(window->current_page_title(), "");
        EXPECT_EQ(window->current_page_address(), "");
        EXPECT_EQ(FindWidgetAs<Gtk::Entry>(dialog, "name-box").get_text(), "");
        EXPECT_EQ(FindWidgetAs<Gtk::Entry>(dialog, "address-box").get_text(),
                  "");
      });
  EXPECT_TRUE(shown);
  writer.Close();
  EXPECT_TRUE(WaitUntil([&] { return !window->web_view().IsLoading(); }));
}

TEST_F(FavoritesTest, AddKeepsEmptyAndRepeatedEntriesLastAndUnchosen) {
  WriteBytes(PrefPath(), "Zoo\r\nhttp://zoo.example/\r\n");
  WithFavorites([&](FavoritesDialog& dialog) {
    ChooseName(dialog, 0);
    ASSERT_EQ(Choice(dialog), kEnabled);
    Box(dialog, "name-box").set_text("");
    Box(dialog, "address-box").set_text("");
    Click(Button(dialog, "add-button"));
    EXPECT_EQ(Choice(dialog), kDisabled);
    Box(dialog, "name-box").set_text("Zoo");
    Box(dialog, "address-box").set_text("http://zoo.example/");
    Click(Button(dialog, "add-button"));

    EXPECT_EQ(Pref(),
              "Zoo\r\nhttp://zoo.example/\r\n\r\n\r\n"
              "Zoo\r\nhttp://zoo.example/\r\n");
    EXPECT_EQ(Rows(Names(dialog)), (Lines{"Zoo", "", "Zoo"}));
    EXPECT_EQ(Rows(Addresses(dialog)),
              (Lines{"http://zoo.example/", "", "http://zoo.example/"}));
    // The earlier choice stands; the new entries are not chosen.
    EXPECT_EQ(Selected(Names(dialog)), 0);
    EXPECT_EQ(Choice(dialog), kDisabled);
  });
}

TEST_F(FavoritesTest, ChoosingInOneListChoosesTheSameIndexInTheOther) {
  WriteBytes(PrefPath(),
             "One\r\nhttp://1.example/\r\nTwo\r\nhttp://2.example/\r\n"
             "Three\r\nhttp://3.example/\r\nFour\r\nhttp://4.example/\r\n");
  WithFavorites([&](FavoritesDialog& dialog) {
    EXPECT_EQ(Selected(Names(dialog)), -1);
    EXPECT_EQ(Selected(Addresses(dialog)), -1);
    ChooseName(dialog, 2);
    EXPECT_EQ(Selected(Addresses(dialog)), 2);
    EXPECT_EQ(Choice(dialog), kEnabled);

    // The reverse, from the addresses list.
    Box(dialog, "name-box").grab_focus();
    Click(*Addresses(dialog).get_row_at_index(1));
    EXPECT_EQ(Selected(Names(dialog)), 1);
    EXPECT_EQ(Selected(Addresses(dialog)), 1);
    EXPECT_EQ(Choice(dialog), kEnabled);
  });
}

TEST_F(FavoritesTest, FocusInABoxDisablesDeleteAndOpen) {
  WriteBytes(PrefPath(),
             "Zoo\r\nhttp://zoo.example/\r\nFarm\r\nhttp://farm.example/\r\n");
  WithFavorites([&](FavoritesDialog& dialog) {
    // Focus moves inside a window only while it has the keyboard, which
    // no window manager hands out here.
    testing::GiveKeyboardFocus(dialog);
    // A different entry each time: two clicks on one place, with no time
    // between them, would make a double click.
    int entry = 0;
    for (const char* box : {"name-box", "address-box"}) {
      ChooseName(dialog, entry++);
      ASSERT_EQ(Choice(dialog), kEnabled);
      Box(dialog, box).grab_focus();
      EXPECT_EQ(Choice(dialog), kDisabled) << box;
    }
    EXPECT_TRUE(dialog.get_visible());
  });
}

TEST_F(FavoritesTest, DeleteAsksAndYesRemovesTheOnlyFavorite) {
  WriteBytes(PrefPath(), "Zoo\r\nhttp://zoo.example/\r\n");
  boxes_.Answer(MessageAnswer::kYes);
  WithFavorites([&](FavoritesDialog& dialog) {
    ChooseName(dialog, 0);
    Click(Button(dialog, "delete-button"));
    EXPECT_EQ(Rows(Names(dialog)), Lines{});
    EXPECT_EQ(Rows(Addresses(dialog)), Lines{});
    EXPECT_EQ(Choice(dialog), kDisabled);
  });
  ASSERT_EQ(boxes_.asked().size(), 1u);
  const AskedMessage& asked = boxes_.asked()[0];
  EXPECT_EQ(asked.kind, MessageKind::kQuestion);
  EXPECT_EQ(asked.text, "Remove <Zoo> ???");
  EXPECT_EQ(asked.title, "Attention!");
  EXPECT_EQ(Pref(), "");
}

TEST_F(FavoritesTest, NoRemovesNothingAndRewritesNothing) {
  const std::string kFile =
      "Zoo\r\nhttp://zoo.example/\r\nGames\r\nhttp://games.example/\r\n";
  WriteBytes(PrefPath(), kFile);
  ino_t before = InodeOf(PrefPath());
  boxes_.Answer(MessageAnswer::kNo);
  WithFavorites([&](FavoritesDialog& dialog) {
    ChooseName(dialog, 1);
    Click(Button(dialog, "delete-button"));
    EXPECT_EQ(Rows(Names(dialog)), (Lines{"Zoo", "Games"}));
    EXPECT_EQ(Choice(dialog), kDisabled);
    // Choosing again enables them.
    ChooseName(dialog, 0);
    EXPECT_EQ(Choice(dialog), kEnabled);
  });
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].text, "Remove <Games> ???");
  EXPECT_EQ(Pref(), kFile);
  // A rewrite would have put a new file in place.
  EXPECT_EQ(InodeOf(PrefPath()), before);
}

TEST_F(FavoritesTest, OpenLoadsTheFavoriteIntoTheHistoryAndHides) {
  server_.ServePage("/zoo", "<title>Zoo</title>");
  server_.ServePage("/farm", "<title>Farm</title>");
  WriteBytes(PrefPath(), "Farm\r\n" + server_.Url("/farm") + "\r\nZoo\r\n" +
                             server_.Url("/zoo") + "\r\n");
  WithFavorites([&](FavoritesDialog& dialog) {
    // The address at the names list's index.
    ChooseName(dialog, 1);
    Click(Button(dialog, "open-button"));
    EXPECT_FALSE(dialog.get_visible());
  });
  ASSERT_TRUE(WaitUntil([&] {
    return window_->current_page_address() == server_.Url("/zoo") &&
           window_->current_page_title() == "Zoo";
  }));
  EXPECT_EQ(window_->AddressHistory(), (Lines{Home(), server_.Url("/zoo")}));
  EXPECT_FALSE(server_.WasRequested("/farm"));

  // Hidden, not discarded: the same choice and buttons, the boxes refilled;
  // a double click opens too.
  WithFavorites([&](FavoritesDialog& dialog) {
    EXPECT_EQ(Selected(Names(dialog)), 1);
    EXPECT_EQ(Choice(dialog), kEnabled);
    EXPECT_EQ(Box(dialog, "name-box").get_text(), "Zoo");
    EXPECT_EQ(Box(dialog, "address-box").get_text(), server_.Url("/zoo"));
    DoubleClick(*Addresses(dialog).get_row_at_index(0));
    EXPECT_FALSE(dialog.get_visible());
  });
  ASSERT_TRUE(WaitUntil(
      [&] { return window_->current_page_address() == server_.Url("/farm"); }));
  EXPECT_EQ(window_->AddressHistory().back(), server_.Url("/farm"));
}

TEST_F(FavoritesTest, FavoriteOnTheBlockListIsRefusedAndTheDialogHides) {
  server_.ServePage("/games", "<title>Games</title>");
  WriteBytes(PrefPath(), "Games\r\n" + server_.Url("/games") + "\r\n");
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n");
  WithFavorites([&](FavoritesDialog& dialog) {
    ChooseName(dialog, 0);
    Click(Button(dialog, "open-button"));
    EXPECT_FALSE(dialog.get_visible());
  });
  auto& address_box = FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box");
  ASSERT_TRUE(WaitUntil(
      [&] { return address_box.get_entry_text() == "SITE BLOQUED"; }));
  EXPECT_FALSE(server_.WasRequested("/games"));
  EXPECT_EQ(window_->AddressHistory(), Lines{Home()});
}

TEST_F(FavoritesTest, CancelKeepsTheDialogAndCloseDiscardsIt) {
  WriteBytes(PrefPath(), "Zoo\r\nhttp://zoo.example/\r\n");
  FavoritesDialog* first = nullptr;
  WithFavorites([&](FavoritesDialog& dialog) {
    first = &dialog;
    ChooseName(dialog, 0);
    Click(Button(dialog, "cancel-button"));
    EXPECT_FALSE(dialog.get_visible());
  });
  // Read once per dialog: a change on disk shows only in a new one.
  WriteBytes(PrefPath(), "Farm\r\nhttp://farm.example/\r\n");
  WithFavorites([&](FavoritesDialog& dialog) {
    EXPECT_EQ(&dialog, first);
    EXPECT_EQ(Rows(Names(dialog)), Lines{"Zoo"});
    EXPECT_EQ(Choice(dialog), kEnabled);
    CloseByTitleBar(dialog);
  });
  WithFavorites([&](FavoritesDialog& dialog) {
    EXPECT_EQ(Rows(Names(dialog)), Lines{"Farm"});
    EXPECT_EQ(Rows(Addresses(dialog)), Lines{"http://farm.example/"});
    EXPECT_EQ(Selected(Names(dialog)), -1);
    EXPECT_EQ(Choice(dialog), kDisabled);
  });
  int dialogs = 0;
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_title() == " Favorites") ++dialogs;
  }
  EXPECT_EQ(dialogs, 1);
}

TEST_F(FavoritesTest, DanglingNameLineGivesAnEmptyAddress) {
  WriteBytes(PrefPath(), "Zoo\r\nhttp://zoo.example/\r\nLast\r\n");
  WithFavorites([&](FavoritesDialog& dialog) {
    EXPECT_EQ(Rows(Names(dialog)), (Lines{"Zoo", "Last"}));
    EXPECT_EQ(Rows(Addresses(dialog)), (Lines{"http://zoo.example/", ""}));
    // Saving makes the pair whole.
    Click(Button(dialog, "add-button"));
  });
  EXPECT_EQ(Pref(), "Zoo\r\nhttp://zoo.example/\r\nLast\r\n\r\nPipkin\r\n" +
                        Home() + "\r\n");
}

TEST_F(FavoritesTest, TitlesInGreekAndJapaneseSurviveSaveAndLoad) {
  const std::string kGreek = "\xCE\x96\xCF\x89\xCE\xB1";  // Ζωα
  const std::string kJapanese =
      "\xE5\x8B\x95\xE7\x89\xA9\xE5\x9C\x92";  // 動物園
  server_.ServePage("/el", "<meta charset=utf-8><title>" + kGreek + "</title>");
  server_.ServePage("/ja",
                    "<meta charset=utf-8><title>" + kJapanese + "</title>");
  for (const auto& [path, title] :
       {std::pair{"/el", kGreek}, std::pair{"/ja", kJapanese}}) {
    std::string url = server_.Url(path);
    ASSERT_TRUE(window_->web_view().Navigate(url));
    ASSERT_TRUE(WaitUntil([&] {
      return window_->current_page_address() == url &&
             window_->current_page_title() == title;
    }));
    WithFavorites(
        [&](FavoritesDialog& dialog) { Click(Button(dialog, "add-button")); });
  }
  EXPECT_EQ(Pref(), kGreek + "\r\n" + server_.Url("/el") + "\r\n" + kJapanese +
                        "\r\n" + server_.Url("/ja") + "\r\n");
  // A new dialog reads them back.
  WithFavorites([&](FavoritesDialog& dialog) { CloseByTitleBar(dialog); });
  WithFavorites([&](FavoritesDialog& dialog) {
    EXPECT_EQ(Rows(Names(dialog)), (Lines{kGreek, kJapanese}));
  });
}

TEST_F(FavoritesTest, SaveThatCannotBeWrittenIsRefusedAndListsKeepTheChange) {
  std::filesystem::remove(PrefPath());
  // A directory in the file's place cannot be replaced by the file.
  std::filesystem::create_directory(PrefPath());
  WithFavorites([&](FavoritesDialog& dialog) {
    Click(Button(dialog, "add-button"));
    EXPECT_EQ(Rows(Names(dialog)), Lines{"Pipkin"});
    EXPECT_TRUE(dialog.get_visible());
  });
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kRefusal);
  EXPECT_NE(boxes_.asked()[0].text.find(PrefPath()), std::string::npos)
      << boxes_.asked()[0].text;
}

TEST_F(FavoritesTest, CentredWithControlsAtTheirPlacesInKeyboardOrder) {
  WriteBytes(PrefPath(), "Zoo\r\nhttp://zoo.example/\r\n");
  WithFavorites([&](FavoritesDialog& dialog) {
    EXPECT_TRUE(dialog.get_modal());
    EXPECT_EQ(dialog.get_transient_for(), window_.get());
    EXPECT_FALSE(dialog.get_resizable());
    EXPECT_TRUE(dialog.get_skip_taskbar_hint());
    ExpectCentred(dialog, 7080, 5280);
    ExpectAtPlaces(dialog, {
                               {"favorites-frame", 75, 75, 6915, 5040},
                               {"entry-frame", 225, 375, 6540, 1440},
                               {"name-box", 375, 900, 2940, 285},
                               {"address-box", 3450, 900, 3090, 285},
                               {"add-button", 5400, 1350, 1140, 315},
                               {"delete-button", 3150, 4575, 1065, 315},
                               {"open-button", 4425, 4575, 1065, 315},
                               {"cancel-button", 5700, 4575, 1065, 315},
                           });

    // Shown with the focus in the names list and nothing chosen; Tab then
    // passes over the disabled Delete and Open.
    auto focus_in = [&](const char* name) {
      Gtk::Widget* focus = dialog.get_focus();
      Gtk::Widget* widget = FindWidget(dialog, name);
      return focus && (focus == widget || focus->is_ancestor(*widget));
    };
    EXPECT_TRUE(focus_in("names-list"));
    EXPECT_EQ(Selected(Names(dialog)), -1);
    for (const char* next : {"addresses-list", "cancel-button", "add-button",
                             "address-box", "name-box", "names-list"}) {
      g_signal_emit_by_name(dialog.gobj(), "move-focus", GTK_DIR_TAB_FORWARD);
      EXPECT_TRUE(focus_in(next)) << next;
    }
  });
}

}  // namespace
}  // namespace pipkin
