// An installed program: its own files in a directory the user cannot
// change, the family's in the user's data directory. The browser window,
// the real engine and its sandboxed extension each find what they need.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "browser/browser_window.h"
#include "storage/family_directory.h"
#include "storage/local_family_store.h"
#include "storage/text_line_file.h"
#include "support/fake_clock.h"
#include "support/gui.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

namespace fs = std::filesystem;
using testing::HttpServer;
using testing::ReadBytes;
using testing::TempDir;
using testing::WaitUntil;

// As `cmake --install` lays it out: pages and pictures beside the program,
// the family's files only as defaults.
void LayOutInstalledProgram(const fs::path& dir) {
  testing::LayOutAppDirectory(dir / "defaults");
  for (const char* program_part : {"html", "images"}) {
    fs::rename(dir / "defaults" / program_part, dir / program_part);
  }
}

class InstalledLayoutTest : public ::testing::Test {
 protected:
  InstalledLayoutTest()
      : app_(AppDirectory::Locate(program_.path().string(),
                                  data_home_.path().string())),
        family_files_(app_, data_home_.Path("config")),
        settings_(family_files_) {
    LayOutInstalledProgram(program_.path());
  }

  TempDir program_;
  TempDir data_home_;
  AppDirectory app_;
  LocalFamilyStore family_files_;
  SettingsStore settings_;
  testing::ScriptedMessageBoxes boxes_;
  testing::FakeClock clock_;
};

TEST_F(InstalledLayoutTest, FamilyFilesAreTheUsersAndTheSandboxReadsTheList) {
  ASSERT_FALSE(app_.portable());
  ASSERT_TRUE(PrepareFamilyDirectory(app_).empty());
  HttpServer allowed;
  HttpServer listed;
  std::string listed_host =
      listed.Url("").substr(std::string("http://").size());
  ASSERT_TRUE(
      ReplaceAllLines(data_home_.Path("pipkin/nosurf.txt"), {listed_host}));

  WebEngine::Options options = WebEngine::ForCurrentUser(app_, family_files_);
  options.web_extension_directory = PIPKIN_WEB_EXTENSION_DIR;
  WebEngine engine(options);
  ActivityJournal journal(FamilyJournalOptions(family_files_), clock_);
  auto window = std::make_unique<BrowserWindow>(BrowserWindowServices{
      app_, family_files_, settings_, boxes_, engine, clock_, [] {}, journal});
  window->show();
  std::string home_page = "file://" + program_.Path("html/intro.htm");
  ASSERT_TRUE(WaitUntil([&] {
    return window->web_view().CurrentAddress() == home_page &&
           !window->web_view().IsLoading();
  }));

  // The page process, in its sandbox, refuses what the family's list
  // names: it could read the list where the family keeps it.
  allowed.ServePage("/page", "<img src='" + listed.Url("/image") +
                                 "' onload='done()' onerror='done()'>"
                                 "<script>function done() { fetch('" +
                                 allowed.Url("/settled") + "') }</script>");
  window->web_view().Navigate(allowed.Url("/page"));
  ASSERT_TRUE(WaitUntil([&] { return allowed.WasRequested("/settled"); }));
  EXPECT_FALSE(listed.WasRequested("/image"));

  window->Shutdown();
  std::string log = ReadBytes(data_home_.Path("pipkin/log.txt"));
  EXPECT_NE(log.find("SURFING: "), std::string::npos);
  EXPECT_NE(log.find(allowed.Url("/page")), std::string::npos);
  EXPECT_NE(log.find("FINISHED AT: "), std::string::npos);
  // The journal, too, is the family's.
  EXPECT_TRUE(fs::exists(data_home_.Path("pipkin/activity.sqlite")));
  // Nothing of the family's beside the program.
  for (const char* name :
       {"log.txt", "nosurf.txt", "pref.txt", "buffer", "activity.sqlite"}) {
    EXPECT_FALSE(fs::exists(program_.Path(name))) << name;
  }
}

}  // namespace
}  // namespace pipkin
