// What the browser window puts in the parent's journal, on the real engine
// against local servers: a visit is a page the engine committed, with the
// address it committed, whatever the page asked for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/browser_window_fixture.h"
#include "storage/text_line_file.h"
#include "support/http_server.h"
#include "support/replaced.h"
#include "surflog/journal_dump.h"

namespace pipkin {
namespace {

using namespace std::chrono_literals;
using testing::DumpJournal;
using testing::HttpServer;
using testing::JournalDump;
using testing::Replaced;

// Drives a browser window through page loads, refusals and clock steps, then reads the journal
// file back as rows of text and compares them with the expected ones. Pages come from server_,
// while listed_ stands in the block list and serves as the forbidden site. Times in the rows are
// seconds since start_ on the test clock, which moves when a test advances it. Shutdown has to
// come before the final Rows, since it ends the open visit and the run.
class ActivityJournalWindowTest : public BrowserWindowTest {
 protected:
  // In the rows: "$S" stands for the allowed server's origin, "$L" for the
  // listed one's, "$LH" for its line in the block list, "$APP" for the
  // application directory.
  struct Case {
    const char* name;
    // Runs on an open window whose home page has loaded. Shutdown follows it, so a visit still
    // open at its end is expected as "run-ended".
    std::function<void(BrowserWindow&)> steps;
    std::vector<std::string> visits;  // of the web: the program's left out
    std::vector<std::string> refusals;
  };

  // The members exist by the time this body runs, so listed_ can already give its address, and the
  // list is in place before a test opens a window.
  ActivityJournalWindowTest() {
    ReplaceAllLines(app_.Path("nosurf.txt"), {ListedLine()});
  }

  std::string ListedLine() const {
    return listed_.Url("").substr(std::string("http://").size());
  }
  std::string Placeheld(std::string row) const {
    row = Replaced(row, server_.Url(""), "$S");
    row = Replaced(row, listed_.Url(""), "$L");
    row = Replaced(row, "'" + ListedLine() + "'", "'$LH'");
    return Replaced(row, app_.path().string(), "$APP");
  }
  JournalDump Rows(ActivityJournal& journal) {
    // Rows that are still waiting to be written would be missing from the file DumpJournal reads.
    EXPECT_TRUE(journal.Flush(10s));
    JournalDump dump = DumpJournal(journal.path(), start_);
    std::vector<std::string> web;
    for (const std::string& visit : dump.visits) {
      // Drops pages from the disk, such as the home page. Refusals are kept whole, since a refused
      // file address is one of the cases.
      if (visit.find(" file://") == std::string::npos) {
        web.push_back(Placeheld(visit));
      }
    }
    dump.visits = web;
    for (std::string& refusal : dump.refusals) refusal = Placeheld(refusal);
    return dump;
  }

  // Loads `path` of the allowed server and waits until it has loaded,
  // shown `title` and asked for "/done", which each page does last.
  void Load(BrowserWindow& window, const std::string& path,
            const std::string& title) {
    auto done = [&] {
      const std::vector<std::string>& asked = server_.requests();
      return std::count(asked.begin(), asked.end(), "/done");
    };
    // Counted before navigating, because an earlier page may have asked for "/done" too. A plain
    // "was it requested" would be true at once for the second page of a test.
    auto before = done();
    window.web_view().Navigate(server_.Url(path));
    // A failure here returns from Load alone; the steps of the caller still go on.
    ASSERT_TRUE(WaitUntil([&] {
      return done() > before && !window.web_view().IsLoading() &&
             window.current_page_title() == title;
    }));
  }
  // Monday's schedule with the half-hours from 10:00 to 12:00 blocked, or
  // none.
  void BlockMorning(bool blocked) {
    // One line for each half-hour from midnight: slot 20 starts at 10:00 and slot 23 ends at
    // 12:00. The cases start at 10:15 on a Monday, which falls in slot 20.
    std::string lines;
    for (int slot = 0; slot < 48; ++slot) {
      lines += blocked && slot >= 20 && slot <= 23 ? "1\r\n" : "0\r\n";
    }
    testing::WriteBytes(app_.Path("buffer/buf1.log"), lines);
  }
  static void TypeAndWaitForRefusal(BrowserWindow& window,
                                    const std::string& text) {
    auto& box = FindWidgetAs<Gtk::ComboBoxText>(window, "address-box");
    // Overwrites the "SITE BLOQUED" left by an earlier refusal, so the wait below cannot be
    // satisfied by the old one.
    box.get_entry()->set_text(text);
    box.get_entry()->activate();
    ASSERT_TRUE(
        WaitUntil([&] { return box.get_entry_text() == "SITE BLOQUED"; }));
  }

  void ServePages() {
    server_.ServePage("/done", "");
    // Adds the request that Load waits for. Pages served without it either leave for another
    // address at once, are frames, or ask for "/done" themselves.
    auto page = [&](const char* path, const std::string& title,
                    const std::string& body) {
      server_.ServePage(path, "<title>" + title + "</title>" + body +
                                  "<script>fetch('/done')</script>");
    };
    page("/a", "A", "");
    page("/b", "B", "");
    page("/framed", "Framed", "<iframe src='/inner'></iframe>");
    server_.ServePage("/inner", "<title>Inner</title>");
    page("/hash", "Hash", "<script>location.hash = 'down'</script>");
    page("/push", "Push",
         "<script>history.pushState({}, '', '/pushed')</script>");
    // The ".invalid" domain is reserved and does not resolve, so this load fails without reaching
    // a real site.
    server_.ServePage("/forged",
                      "<title>Forged</title><script>location.href = "
                      "'http://wikipedia.org.invalid/'</script>");
    server_.ServePage("/look-alike",
                      "<title>Look</title><script>location.href = "
                      "'http://vikidia.org@" +
                          server_.Url("/landed").substr(7) + "'</script>");
    page("/landed", "Landed", "");
    // Each image asks for the next when refused.
    page("/images", "Images",
         "<script>let n = 0; function next() { if (++n > 3) return;"
         " const image = new Image(); image.onerror = next;"
         " image.src = '" +
             listed_.Url("/i") + "' + n; }; next();</script>");
    // In waves of a hundred: a page holds at most a thousand frames.
    server_.ServePage(
        "/flood",
        "<title>Flood</title><body><script>let i = 0; function wave() {"
        " document.querySelectorAll('iframe').forEach(f => f.remove());"
        " for (let k = 0; k < 100; ++k, ++i) {"
        " const frame = document.createElement('iframe');"
        " frame.src = '" +
            listed_.Url("/f") +
            "' + i; document.body.append(frame); }"
            " if (i < 3000) setTimeout(wave, 10); else fetch('/done'); }"
            " wave();</script>");
  }

  HttpServer server_;
  HttpServer listed_;
  // Taken when the fixture is made. The cases expect "+0" right after setting the clock to 10:15,
  // so the fixture's clock must begin at that same moment.
  int64_t start_ = UnixSeconds(clock_.Now());
  // The steps are written before the journal of their case exists. They reach it through this
  // pointer, which the loop sets for each case.
  ActivityJournal* journal_under_test_ = &journal_;
};

TEST_F(ActivityJournalWindowTest, EventRulesOnTheRealEngine) {
  ServePages();
  const std::vector<Case> cases = {
      {"a committed page, replaced by the next",
       [this](BrowserWindow& window) {
         Load(window, "/a", "A");
         // The visit to A lasts until B is committed, hence +0..+30. The 10 seconds after that
         // belong to B, which Shutdown ends at +40.
         clock_.Advance(30);
         Load(window, "/b", "B");
         clock_.Advance(10);
       },
       {"+0..+30 $S/a 127.0.0.1 'A' replaced",
        "+30..+40 $S/b 127.0.0.1 'B' run-ended"},
       {}},
      {"a page the time control hid ends there",
       [this](BrowserWindow& window) {
         Load(window, "/a", "A");
         clock_.Advance(60);
         BlockMorning(true);
         // Applies the schedule just written, which hides the page at +60. The minute that follows
         // the click must not lengthen the visit.
         window.time_control().CheckSchedule();
         // Home loads nothing in blocked time.
         Click(*FindWidget(window, "home-button"));
         clock_.Advance(60);
         // The application directory is shared by the cases, so a morning left blocked would spoil
         // those that follow.
         BlockMorning(false);
       },
       {"+0..+60 $S/a 127.0.0.1 'A' hidden"},
       {"+60 navigation blocked-time  $APP/html/intro.htm '' x1"}},
      {"a frame is no visit",
       [this](BrowserWindow& window) {
         Load(window, "/framed", "Framed");
         // Makes sure the frame was really fetched; otherwise its absence from the visits would
         // prove nothing.
         ASSERT_TRUE(WaitUntil([&] { return server_.WasRequested("/inner"); }));
       },
       {"+0..+0 $S/framed 127.0.0.1 'Framed' run-ended"},
       {}},
      {"a hash change is no visit",
       [this](BrowserWindow& window) { Load(window, "/hash", "Hash"); },
       {"+0..+0 $S/hash 127.0.0.1 'Hash' run-ended"},
       {}},
      {"a pushState is no visit",
       [this](BrowserWindow& window) { Load(window, "/push", "Push"); },
       {"+0..+0 $S/push 127.0.0.1 'Push' run-ended"},
       {}},
      {"a forged location to a host never loaded is no visit",
       [this](BrowserWindow& window) {
         // Not Load, because the script leaves the page before anything asks for "/done".
         window.web_view().Navigate(server_.Url("/forged"));
         ASSERT_TRUE(WaitUntil([&] {
           return window.web_view().CurrentAddress() ==
                      "http://wikipedia.org.invalid/" &&
                  !window.web_view().IsLoading();
         }));
         // If the visit lasted until Shutdown it would read +0..+5. The expected +0..+0 shows that
         // it ended when the load failed.
         clock_.Advance(5);
       },
       // Ended by the engine's page that says the load failed.
       {"+0..+0 $S/forged 127.0.0.1 'Forged' replaced"},
       {}},
      {"a look-alike address is the host it names",
       [this](BrowserWindow& window) {
         window.web_view().Navigate(server_.Url("/look-alike"));
         ASSERT_TRUE(WaitUntil([&] {
           return window.current_page_title() == "Landed" &&
                  !window.web_view().IsLoading();
         }));
       },
       {"+0..+0 $S/look-alike 127.0.0.1 'Look' replaced",
        "+0..+0 $S/landed 127.0.0.1 'Landed' run-ended"},
       {}},
      {"refused navigations with their reasons",
       [this](BrowserWindow& window) {
         // The refusals that follow leave this page in place, so it stays one visit up to the end
         // of the run.
         Load(window, "/a", "A");
         TypeAndWaitForRefusal(window, listed_.Url("/x"));
         TypeAndWaitForRefusal(window, "file:///etc/hostname");
         TypeAndWaitForRefusal(window, "javascript:alert(1)");
       },
       {"+0..+0 $S/a 127.0.0.1 'A' run-ended"},
       {"+0 navigation block-list 127.0.0.1 $L/x '$LH' x1",
        "+0 navigation disk  file:///etc/hostname '' x1",
        "+0 navigation typed-scheme  javascript:alert(1) '' x1"}},
      {"refused requests are counted on their page",
       [this](BrowserWindow& window) {
         Load(window, "/images", "Images");
         // The page asks for "/done" without waiting for its images, so refusals may still come
         // after Load returns. The images are asked for one after another, which makes "/i1" the
         // address kept on the row that counts all three.
         ASSERT_TRUE(WaitUntil([&] {
           JournalDump dump = Rows(*journal_under_test_);
           return !dump.refusals.empty() && dump.refusals[0].ends_with(" x3");
         }));
       },
       {"+0..+0 $S/images 127.0.0.1 'Images' run-ended"},
       {"+0 request block-list 127.0.0.1 $L/i1 '$LH' x3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own journal file and window, so rows cannot leak from one to the next. The
    // clock is shared and is set back below.
    TempDir dir;
    JournalStore::Options options = FamilyJournalOptions(family_files_);
    options.path = dir.Path("activity.sqlite");
    ActivityJournal journal(options, clock_);
    journal_under_test_ = &journal;
    clock_.Set({2026, 12, 21, 10, 15, 0});
    std::unique_ptr<BrowserWindow> window = Open(journal);
    ASSERT_TRUE(WaitForHomePage(*window));
    c.steps(*window);
    window->Shutdown();
    JournalDump dump = Rows(journal);
    ASSERT_EQ(dump.error, "");
    EXPECT_EQ(dump.visits, c.visits);
    EXPECT_EQ(dump.refusals, c.refusals);
    // The run lasts as long as the steps advanced the clock: 30 + 10 gives "+0..+40 closed" in the
    // first case, and 60 + 60 gives "+0..+120 closed" in the second.
    EXPECT_EQ(dump.runs,
              std::vector<std::string>{
                  "+0..+" + std::to_string(UnixSeconds(clock_.Now()) - start_) +
                  " closed"});
  }
}

// 3,000 frames of a page, each refused: the page's share is stored, the
// rest counted on its visit, and the child's own refusal after them still
// stands out.
TEST_F(ActivityJournalWindowTest, AFloodOfFrameNavigationsAddsABoundedNumber) {
  ServePages();
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForHomePage(*window));
  int frames = 0;
  // Counts the frame navigations as the engine announces them, to prove that the flood took place
  // in full.
  window->web_view().signal_before_navigation().connect(
      [&](const NavigationRequest& request) {
        if (request.address.starts_with(listed_.Url("/f"))) ++frames;
      });
  Load(*window, "/flood", "Flood");
  // Thirty waves of a hundred. The page may ask for "/done" before the last of them has been
  // announced, so the count needs its own wait.
  ASSERT_TRUE(WaitUntil([&] { return frames == 3000; }));
  TypeAndWaitForRefusal(*window, "javascript:void(0)");
  window->Shutdown();
  JournalDump dump = Rows(journal_);
  // The clock stands still here, so the whole flood falls within one minute of one page. What
  // exceeds the share appears as a number on the visit, and stored plus unstored make 3000.
  EXPECT_EQ(dump.visits,
            std::vector<std::string>{
                "+0..+0 $S/flood 127.0.0.1 'Flood' run-ended unstored=" +
                std::to_string(3000 - kJournalEventsPerPageMinute)});
  // The extra row is the typed address, which must be stored although the page has used up its
  // share.
  ASSERT_EQ(dump.refusals.size(),
            static_cast<size_t>(kJournalEventsPerPageMinute) + 1);
  EXPECT_EQ(dump.refusals[0],
            "+0 navigation block-list 127.0.0.1 $L/f0 '$LH' x1");
  EXPECT_EQ(dump.refusals.back(),
            "+0 navigation typed-scheme  javascript:void(0) '' x1");
  // The refusals came before any connection, so the listed server saw none of the 3000 frames.
  EXPECT_TRUE(listed_.requests().empty());
}

}  // namespace
}  // namespace pipkin
