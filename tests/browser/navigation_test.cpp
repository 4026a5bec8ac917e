// The browser window's navigation controls and page feedback, on the real
// engine against a local server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser_window_fixture.h"
#include "support/file_rights.h"
#include "support/http_server.h"

namespace pipkin {
namespace {

using testing::HttpServer;

// Each test starts with an open window that already shows the home page, and with a count of the
// loads completed since then. Tests type or click, wait for that count to rise, then read the
// widgets by name. The app directory, clock and message boxes come from the base fixture.
class NavigationTest : public BrowserWindowTest {
 protected:
  void SetUp() override {
    window_ = Open();
    ASSERT_TRUE(WaitForHomePage(*window_));
    loads_ = 0;
    // Connected after the wait for the home page, so that load is left out of the count and the
    // first one a test starts is number 1.
    window_->web_view().signal_download_complete().connect(
        [this] { ++loads_; });
  }

  Gtk::ComboBoxText& AddressBox() {
    return FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box");
  }
  std::string AddressBoxText() { return AddressBox().get_entry_text(); }
  PanelButton& Button(const char* name) {
    return FindWidgetAs<PanelButton>(*window_, name);
  }
  std::string FooterText() {
    return FindWidgetAs<Gtk::Label>(*window_, "footer-text").get_text();
  }

  // Types the text into the address box and presses Enter.
  void Type(const std::string& text) {
    // Setting the text replaces whatever stood in the box, a refusal notice included; activating
    // the entry then emits the signal that Enter would.
    AddressBox().get_entry()->set_text(text);
    AddressBox().get_entry()->activate();
  }

  // Runs `action` and waits for the load it starts to complete.
  bool AndWaitForLoad(const std::function<void()>& action) {
    // The count is taken before the action runs, so a load that completes while the action is
    // still running is not missed. Any completion satisfies the wait, so an earlier load must have
    // finished before this is called.
    int before = loads_;
    action();
    return WaitUntil([&] { return loads_ > before; });
  }

  // True says only that some load completed, not that this address is now shown: a redirect to a
  // blocked page completes too. Tests that care check the address themselves.
  bool Visit(const std::string& address) {
    return AndWaitForLoad([&] { Type(address); });
  }

  // Declared before the window and so destroyed after it: the server is still there while the
  // window, perhaps in the middle of a load, is taken down.
  HttpServer server_;
  std::unique_ptr<BrowserWindow> window_;
  int loads_ = 0;
};

TEST_F(NavigationTest, BackAndForwardFollowTheWebView) {
  // The home page's navigation complete enabled Back.
  EXPECT_TRUE(Button("back-button").is_sensitive());
  EXPECT_FALSE(Button("forward-button").is_sensitive());
  // Nothing behind the home page: Back is refused and disables itself.
  Click(Button("back-button"));
  EXPECT_FALSE(Button("back-button").is_sensitive());
  EXPECT_FALSE(Button("forward-button").is_sensitive());

  server_.ServePage("/two", "<title>Two</title>");
  ASSERT_TRUE(Visit(server_.Url("/two")));
  // The refused click had switched Back off; a new navigation switches it on again.
  EXPECT_TRUE(Button("back-button").is_sensitive());

  // A step through the history is a load of its own with its own completion, so it can be waited
  // for like a typed address.
  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("back-button")); }));
  EXPECT_EQ(window_->web_view().CurrentAddress(), HomePageAddress());
  // Going back leaves /two ahead, which is what enables Forward.
  EXPECT_TRUE(Button("forward-button").is_sensitive());

  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("forward-button")); }));
  EXPECT_EQ(window_->web_view().CurrentAddress(), server_.Url("/two"));
  EXPECT_TRUE(Button("back-button").is_sensitive());
  // Nothing ahead: Forward is refused and disables itself only.
  Click(Button("forward-button"));
  EXPECT_FALSE(Button("forward-button").is_sensitive());
  EXPECT_TRUE(Button("back-button").is_sensitive());
}

TEST_F(NavigationTest, FeedbackThroughALoad) {
  server_.ServePage("/zoo", "<title>Zoo</title><p>animals</p>");
  std::vector<std::string> at_begin;
  // The caption and footer of a running load are gone by the time Visit returns, so they are
  // sampled inside the signal and compared afterwards.
  window_->web_view().signal_download_begin().connect([&] {
    at_begin = {Button("stop-button").Caption(), FooterText()};
  });
  ASSERT_TRUE(Visit(server_.Url("/zoo")));
  EXPECT_EQ(at_begin, (std::vector<std::string>{"STOP", " Receiving..."}));
  EXPECT_EQ(Button("stop-button").Caption(), "RELOAD");
  EXPECT_EQ(FooterText(), " Page received !");
  auto& left = FindWidgetAs<SpeakerPanel>(*window_, "left-speaker");
  auto& right = FindWidgetAs<SpeakerPanel>(*window_, "right-speaker");
  EXPECT_EQ(left.look(), SpeakerLook::kRest);
  EXPECT_EQ(right.look(), SpeakerLook::kRest);
  // The title reaches the window apart from the completion of the load, so it needs a wait of its
  // own.
  ASSERT_TRUE(
      WaitUntil([&] { return window_->current_page_title() == "Zoo"; }));
  EXPECT_EQ(window_->get_title(), "Zoo - Moravik Pipkin");
  EXPECT_EQ(window_->current_page_address(), server_.Url("/zoo"));

  // A page without a title gives an empty one.
  server_.ServePage("/untitled", "<p>no title</p>");
  ASSERT_TRUE(Visit(server_.Url("/untitled")));
  // Until the engine reports the change the window may still hold "Zoo", so this waits for the
  // title to become empty.
  ASSERT_TRUE(WaitUntil([&] { return window_->current_page_title().empty(); }));
  EXPECT_EQ(window_->get_title(), " - Moravik Pipkin");
}

TEST_F(NavigationTest, SpeakersAnimateWhileReceivingAndRestAfter) {
  HttpServer::Response slow;
  // The answer never finishes by itself, which keeps the download running until STOP is clicked.
  slow.hang = true;
  server_.Serve("/slow", slow);
  auto& left = FindWidgetAs<SpeakerPanel>(*window_, "left-speaker");
  auto& right = FindWidgetAs<SpeakerPanel>(*window_, "right-speaker");
  Type(server_.Url("/slow"));
  // The first tick of the run's animation shows the alternate look.
  ASSERT_TRUE(
      WaitUntil([&] { return left.look() == SpeakerLook::kAlternate; }));
  EXPECT_EQ(right.look(), SpeakerLook::kAlternate);
  // The rest look is also one of the two that the animation alternates between. The STOP caption
  // on the next line shows that this rest came from a tick and not from the end of the load.
  ASSERT_TRUE(WaitUntil([&] { return left.look() == SpeakerLook::kRest; }));
  EXPECT_EQ(Button("stop-button").Caption(), "STOP");

  // STOP stops the load; its completion puts the speakers to rest.
  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("stop-button")); }));
  EXPECT_EQ(Button("stop-button").Caption(), "RELOAD");
  EXPECT_EQ(left.look(), SpeakerLook::kRest);
  EXPECT_EQ(right.look(), SpeakerLook::kRest);
  // The stopped page never replaced the one shown, so the address is still that of the home page.
  EXPECT_EQ(window_->web_view().CurrentAddress(), HomePageAddress());
}

TEST_F(NavigationTest, SpeakerPhaseCarriesOverToTheNextDownload) {
  HttpServer::Response slow;
  slow.hang = true;
  server_.Serve("/slow", slow);
  server_.Serve("/slower", slow);
  auto& left = FindWidgetAs<SpeakerPanel>(*window_, "left-speaker");
  // No phase has the value -1, so it marks that the handler has not run yet.
  int phase_at_complete = -1;
  window_->web_view().signal_download_complete().connect(
      [&] { phase_at_complete = window_->speaker_phase(); });

  Type(server_.Url("/slow"));
  ASSERT_TRUE(
      WaitUntil([&] { return left.look() == SpeakerLook::kAlternate; }));
  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("stop-button")); }));
  ASSERT_NE(phase_at_complete, -1);
  EXPECT_EQ(left.look(), SpeakerLook::kRest);

  // The next download's first tick goes on from the phase left behind.
  int phase_at_begin = -1;
  // Connected only now, so that it records the start of the second download and not of the first.
  window_->web_view().signal_download_begin().connect(
      [&] { phase_at_begin = window_->speaker_phase(); });
  Type(server_.Url("/slower"));
  ASSERT_TRUE(WaitUntil([&] { return phase_at_begin != -1; }));
  // Neither the end of one download nor the start of the next resets the phase.
  EXPECT_EQ(phase_at_begin, phase_at_complete);
  // A changed phase is the sign that the first tick of the new download has come.
  ASSERT_TRUE(
      WaitUntil([&] { return window_->speaker_phase() != phase_at_complete; }));
  // Where the first download was stopped depends on timing, so both cases are accepted: left at
  // phase 1, the next tick shows the alternate look; left at the other phase, it shows rest.
  EXPECT_EQ(left.look(), phase_at_complete == 1 ? SpeakerLook::kAlternate
                                                : SpeakerLook::kRest);
  Click(Button("stop-button"));
}

TEST_F(NavigationTest, ReloadLoadsThePageAgain) {
  server_.ServePage("/page", "<title>Page</title>");
  ASSERT_TRUE(Visit(server_.Url("/page")));
  ASSERT_EQ(Button("stop-button").Caption(), "RELOAD");
  // The same button reads RELOAD once a page is in. Exactly one more request shows that the page
  // came from the server again, and came once.
  size_t requests = server_.requests().size();
  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("stop-button")); }));
  EXPECT_EQ(server_.requests().size(), requests + 1);
}

TEST_F(NavigationTest, StatusTextsFillTheFooterAsTheyCome) {
  // With no body margin the link covers heights 0 to 100 and the plain block 100 to 300, so the
  // pointer at 40 is on the link and at 250 is off it.
  server_.ServePage("/links",
                    "<title>Links</title><style>body{margin:0}</style>"
                    "<a href='/x' style='display:block;height:100px'>x</a>"
                    "<div style='height:200px'></div>");
  ASSERT_TRUE(Visit(server_.Url("/links")));
  Gtk::Widget& view = *FindWidget(*window_, "web-view");
  // The pointer is moved again at each try, because a single move could come before the page is
  // ready to react to it. The footer shows the full address that '/x' resolves to.
  ASSERT_TRUE(WaitUntil([&] {
    testing::MovePointer(view, 40, 40);
    return FooterText() == server_.Url("/x");
  }));
  ASSERT_TRUE(WaitUntil([&] {
    testing::MovePointer(view, 40, 250);
    return FooterText().empty();
  }));
}

TEST_F(NavigationTest, NewWindowsOpenNothing) {
  server_.ServePage("/popup", "<title>Popup</title>");
  server_.ServePage(
      "/opener",
      "<title>Opener</title>"
      "<a id=a target=_blank href='/popup'>new</a>"
      "<button id=b onclick=\"window.open('/popup')\">b</button>");
  ASSERT_TRUE(Visit(server_.Url("/opener")));
  // Counted before the clicks, so that a window opened by either of them would show as a
  // difference.
  size_t windows = Gtk::Window::list_toplevels().size();
  int new_window_requests = 0;
  window_->web_view().signal_new_window_request().connect(
      [&](const NavigationRequest&) { ++new_window_requests; });
  // The script asks for a new window in two ways, by a link with a _blank target and by
  // window.open. No result is collected; the signal tells when a request has arrived.
  webkit_web_view_evaluate_javascript(window_->web_view().engine_view(),
                                      "document.getElementById('a').click(); "
                                      "document.getElementById('b').click();",
                                      -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  // One request is enough: the engine may hold back a window.open that no user gesture started.
  ASSERT_TRUE(WaitUntil([&] { return new_window_requests >= 1; }));
  EXPECT_EQ(Gtk::Window::list_toplevels().size(), windows);
  EXPECT_EQ(window_->web_view().CurrentAddress(), server_.Url("/opener"));
  EXPECT_FALSE(server_.WasRequested("/popup"));
}

TEST_F(NavigationTest, HistoryKeepsEachAddressOnceInOrder) {
  server_.ServePage("/a", "a");
  server_.ServePage("/b", "b");
  server_.ServePage("/B", "B");
  ASSERT_TRUE(Visit(server_.Url("/a")));
  ASSERT_TRUE(Visit(server_.Url("/b")));
  ASSERT_TRUE(Visit(server_.Url("/a")));
  // Letter case makes another address.
  ASSERT_TRUE(Visit(server_.Url("/B")));
  ASSERT_TRUE(Visit(server_.Url("/a")));
  // The five visits /a, /b, /a, /B, /a after the home page leave four entries; a repeat neither
  // adds one nor moves the first.
  EXPECT_EQ(window_->AddressHistory(),
            (std::vector<std::string>{HomePageAddress(), server_.Url("/a"),
                                      server_.Url("/b"), server_.Url("/B")}));
  EXPECT_EQ(AddressBoxText(), server_.Url("/a"));

  // The address as the engine gives it, not as typed.
  std::string typed = server_.Url("/b").substr(std::string("http://").size());
  ASSERT_TRUE(Visit(typed));
  EXPECT_EQ(AddressBoxText(), server_.Url("/b"));
  EXPECT_EQ(window_->AddressHistory().size(), 4u);
}

TEST_F(NavigationTest, ChoosingAnEntryAndHomeNavigate) {
  server_.ServePage("/a", "<title>A</title>");
  server_.ServePage("/b", "<title>B</title>");
  ASSERT_TRUE(Visit(server_.Url("/a")));
  ASSERT_TRUE(Visit(server_.Url("/b")));
  // Entry 0 is the home page, so entry 1 is /a. Choosing it navigates at once, without Enter, and
  // adds no entry.
  ASSERT_TRUE(AndWaitForLoad([&] { AddressBox().set_active(1); }));
  EXPECT_EQ(window_->web_view().CurrentAddress(), server_.Url("/a"));
  EXPECT_EQ(window_->AddressHistory().size(), 3u);

  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("home-button")); }));
  EXPECT_EQ(window_->web_view().CurrentAddress(), HomePageAddress());

  // Text that makes no address is ignored; the box keeps it.
  size_t requests = server_.requests().size();
  Type("   ");
  EXPECT_EQ(AddressBoxText(), "   ");
  EXPECT_EQ(server_.requests().size(), requests);
}

TEST_F(NavigationTest, BlockedAddressIsNeitherLoadedNorListed) {
  server_.ServePage("/ok", "<title>OK</title>");
  server_.ServePage("/games", "<title>Games</title>");
  server_.ServeRedirect("/redirect", server_.Url("/games"));
  server_.ServePage("/framed", "<iframe src='/games'></iframe><p>framed</p>");
  server_.ServePage("/links", "<a id=l href='/games'>games</a>");
  ASSERT_TRUE(Visit(server_.Url("/ok")));

  // Written while the window is open, to take effect at the next navigation. The blank line after
  // "games" must not match every address: /links and /ok still load below.
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n\r\n");
  std::vector<std::string> history = window_->AddressHistory();
  // Typed.
  Type(server_.Url("/games"));
  // The notice in the address box is the sign of a refusal, so the wait is for that and not for a
  // load.
  ASSERT_TRUE(WaitUntil([&] { return AddressBoxText() == "SITE BLOQUED"; }));
  EXPECT_EQ(window_->AddressHistory(), history);
  // Reached by a redirect: the first address joins, the target does not.
  ASSERT_TRUE(Visit(server_.Url("/redirect")));
  EXPECT_EQ(AddressBoxText(), "SITE BLOQUED");
  // Inside a frame.
  ASSERT_TRUE(Visit(server_.Url("/framed")));
  EXPECT_EQ(AddressBoxText(), "SITE BLOQUED");
  // By a link in a page.
  ASSERT_TRUE(Visit(server_.Url("/links")));
  webkit_web_view_evaluate_javascript(
      window_->web_view().engine_view(), "document.getElementById('l').click()",
      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return AddressBoxText() == "SITE BLOQUED"; }));
  // One more whole load before the server's requests are checked gives a request that had slipped
  // through time to arrive.
  ASSERT_TRUE(Visit(server_.Url("/ok")));

  EXPECT_FALSE(server_.WasRequested("/games"));
  for (const std::string& entry : window_->AddressHistory()) {
    EXPECT_EQ(entry.find("games"), std::string::npos) << entry;
  }
}

TEST_F(NavigationTest, ListSavedWhileRunningActsAtNextNavigation) {
  server_.ServePage("/zoo", "<title>Zoo</title>");
  server_.ServePage("/ok", "<title>OK</title>");
  ASSERT_TRUE(Visit(server_.Url("/zoo")));
  WriteBytes(app_.Path("nosurf.txt"), "zoo\r\n");
  Type(server_.Url("/zoo"));
  ASSERT_TRUE(WaitUntil([&] { return AddressBoxText() == "SITE BLOQUED"; }));
  // A list of one blank line blocks nothing, so the page refused a moment ago loads without a
  // restart.
  WriteBytes(app_.Path("nosurf.txt"), "\r\n");
  ASSERT_TRUE(Visit(server_.Url("/zoo")));
  EXPECT_EQ(AddressBoxText(), server_.Url("/zoo"));
}

TEST_F(NavigationTest, StoppedAddressControlLoadsAllAndListsNothing) {
  server_.ServePage("/games", "<title>Games</title>");
  WriteBytes(app_.Path("nosurf.txt"), "games\r\n");
  // While the control is stopped a listed page loads, but no page joins the history, so the copy
  // taken next must stay equal.
  window_->address_control().SetAddressControlStopped(true);
  std::vector<std::string> history = window_->AddressHistory();
  ASSERT_TRUE(Visit(server_.Url("/games")));
  EXPECT_TRUE(server_.WasRequested("/games"));
  EXPECT_EQ(window_->AddressHistory(), history);
  // The box keeps what was typed: nothing replaced it.
  EXPECT_EQ(AddressBoxText(), server_.Url("/games"));
  // Nor do the program's own pages join the history meanwhile.
  const std::string own = "file://" + app_.Path("html/story.htm");
  WriteBytes(app_.Path("html/story.htm"), "<title>Story</title>");
  ASSERT_TRUE(Visit(own));
  EXPECT_EQ(window_->web_view().CurrentAddress(), own);
  EXPECT_EQ(window_->AddressHistory(), history);

  // Switched on again, the control applies the same list; the file was not written a second time.
  window_->address_control().SetAddressControlStopped(false);
  Type(server_.Url("/games"));
  ASSERT_TRUE(WaitUntil([&] { return AddressBoxText() == "SITE BLOQUED"; }));
}

TEST_F(NavigationTest, RunLeavesStartAndEndRecordsInTheSurfLog) {
  // Loading wrote the start record, at the clock's time then.
  std::string log_at_start = SurfLog();
  // Compared byte for byte, with the uneven line ends of the record. A new fake clock gives the
  // expected time because the fixture's clock has not been set yet.
  ASSERT_EQ(
      log_at_start,
      "SURFING: " + GeneralDateText(testing::FakeClock().Now()) + "\r\n\r\r\n");
  server_.ServePage("/a", "a");
  server_.ServePage("/b", "b");
  ASSERT_TRUE(Visit(server_.Url("/a")));
  ASSERT_TRUE(Visit(server_.Url("/b")));
  // Moved before the program is closed, so that the end record carries a time different from the
  // start record's.
  clock_.Set({2026, 12, 21, 9, 45, 0});
  std::string end_time = GeneralDateText({2026, 12, 21, 9, 45, 0});
  // The answer has to be ready before the click, because the power button asks for confirmation.
  boxes_.Answer(MessageAnswer::kYes);
  Click(Button("power-button"));
  // Between the two records come the addresses in the order visited, one to a line, the home page
  // first. The end record closes with a rule of 44 dashes.
  EXPECT_EQ(SurfLog(), log_at_start + HomePageAddress() + "\r\n" +
                           server_.Url("/a") + "\r\n" + server_.Url("/b") +
                           "\r\n\r\nFINISHED AT: " + end_time + "\r\n\r\n" +
                           std::string(44, '-') + "\r\n");
}

// What a child types or drops that would lead out of the window or past the
// list: refused like a blocked address.
class RefusalTest : public NavigationTest {
 protected:
  // Sends the script and returns without waiting; -1 means that the text ends at its null byte.
  // With no callback given, a test must watch for an effect, such as a changed title.
  void RunInPage(const std::string& script) {
    webkit_web_view_evaluate_javascript(window_->web_view().engine_view(),
                                        script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Types `text`, and waits until the refusal shows and the page shown has
  // answered a script sent after it: what the typed text would have run or
  // loaded has run or loaded by then.
  void ExpectRefused(const std::string& text) {
    SCOPED_TRACE(text);
    std::vector<std::string> history = window_->AddressHistory();
    std::string shown = window_->web_view().CurrentAddress();
    AddressBox().get_entry()->set_text("");
    // Typing overwrites a notice left by the case before, so the one waited for next belongs to
    // this text.
    Type(text);
    EXPECT_TRUE(WaitUntil([&] { return AddressBoxText() == "SITE BLOQUED"; }));
    // The number makes each title new ("echo 1", then "echo 2"), so one left by an earlier call
    // cannot end the wait too soon.
    std::string echo = "echo " + std::to_string(++echoes_);
    RunInPage("document.title = '" + echo + "'");
    // A failed assertion here leaves only this helper; the caller goes on with its next case.
    ASSERT_TRUE(
        WaitUntil([&] { return window_->current_page_title() == echo; }));
    EXPECT_EQ(window_->AddressHistory(), history);
    EXPECT_EQ(window_->web_view().CurrentAddress(), shown);
  }

  int echoes_ = 0;
};

TEST_F(RefusalTest, TypedScriptsAndOtherSchemesAreRefused) {
  server_.ServePage("/page", "<title>Page</title>");
  server_.ServePage("/ran", "ran");
  ASSERT_TRUE(Visit(server_.Url("/page")));
  // Every spelling the engine would run, and one that tries to reach the
  // server; under an allow-only list and with the address control off.
  std::string fetch = "fetch('" + server_.Url("/ran") + "')";
  // URL parsing drops leading blanks and control characters, and tabs and newlines anywhere, so
  // those spellings still name the javascript scheme. In the "//%0A" case the slashes open a
  // script comment, which the decoded newline ends before the fetch. The case ending in a string
  // would replace the page with that string.
  const std::string kCases[] = {
      "javascript:" + fetch,
      "JAVASCRIPT:" + fetch,
      "JavaScript:" + fetch,
      " javascript:" + fetch,
      "\x01javascript:" + fetch,
      "java\tscript:" + fetch,
      "java\nscript:" + fetch,
      "javascript://%0A" + fetch,
      "javascript:" + fetch + ";'a string'",
      "data:text/html,<script>" + fetch + "</script>",
      "view-source:" + server_.Url("/ran"),
  };
  for (const std::string& typed : kCases) ExpectRefused(typed);
  // The star blocks everything and the @@ line lets the test's own server through, so a refusal
  // here comes from the scheme and not from the host.
  WriteBytes(app_.Path("nosurf.txt"), "*\r\n@@127.0.0.1\r\n");
  ExpectRefused("javascript:" + fetch);
  window_->address_control().SetAddressControlStopped(true);
  ExpectRefused("javascript:" + fetch);
  // Checked once for all the cases: each script would have fetched this one address.
  EXPECT_FALSE(server_.WasRequested("/ran"));
}

TEST_F(RefusalTest, TheDiskIsRefusedWhateverTheList) {
  server_.ServePage("/page", "<title>Page</title>");
  WriteBytes(app_.Path("html/framed.htm"),
             "<title>Framed</title><iframe src='file:///etc/'></iframe>");
  ASSERT_TRUE(Visit(server_.Url("/page")));
  // Both lines are exceptions that would let the disk through, so the refusals that follow cannot
  // come from the list.
  WriteBytes(app_.Path("nosurf.txt"), "@@file://*\r\n@@/etc/\r\n");
  // Other ways to write a disk address: a bare path, a scheme in capitals, a localhost host. The
  // rest start in the program's directory but end outside html: "html/..%2Fnosurf.txt" decodes to
  // "html/../nosurf.txt", which is the list itself.
  const std::string kCases[] = {
      "file:///etc/",
      "file:///",
      "/etc/passwd",
      "FILE:///etc/passwd",
      "file://localhost/etc/passwd",
      "file://" + app_.Path("nosurf.txt"),
      "file://" + app_.Path("html/../log.txt"),
      "file://" + app_.Path("html/..%2Fnosurf.txt"),
      "file://" + app_.Path("html/%2e%2e/nosurf.txt"),
      app_.Path("html/../buffer/buf1.log"),
  };
  for (const std::string& typed : kCases) ExpectRefused(typed);
  // A link that leads out of the program's pages.
  std::filesystem::create_symlink("/etc/passwd", app_.Path("html/link.htm"));
  // By its name the path lies inside html; only following the link shows that the file is
  // elsewhere.
  ExpectRefused(app_.Path("html/link.htm"));
  window_->address_control().SetAddressControlStopped(true);
  ExpectRefused("file:///etc/");
  window_->address_control().SetAddressControlStopped(false);

  // Asked for by one of the program's pages, in a frame: that frame alone
  // is refused.
  ASSERT_TRUE(Visit(app_.Path("html/framed.htm")));
  EXPECT_EQ(AddressBoxText(), "SITE BLOQUED");
  EXPECT_EQ(window_->web_view().CurrentAddress(),
            "file://" + app_.Path("html/framed.htm"));
}

// Has the list in place before the window opens, so that even the first load of the home page
// happens under a star that blocks every other address.
class AllowOnlyListTest : public RefusalTest {
 protected:
  void SetUp() override {
    WriteBytes(app_.Path("nosurf.txt"), "*\r\n");
    RefusalTest::SetUp();
  }
};

TEST_F(AllowOnlyListTest, OwnPagesLoadUnderALoneStar) {
  // SetUp waited for the home page at start.
  EXPECT_EQ(window_->AddressHistory(),
            std::vector<std::string>{HomePageAddress()});
  server_.ServePage("/page", "<title>Page</title>");
  ExpectRefused(server_.Url("/page"));
  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("home-button")); }));
  EXPECT_EQ(window_->web_view().CurrentAddress(), HomePageAddress());
  // Loading the home page also clears the refusal notice from the box.
  EXPECT_EQ(AddressBoxText(), HomePageAddress());
  EXPECT_FALSE(server_.WasRequested("/page"));
}

// A block list that the program cannot read, at the start of the run.
struct UnreadableList {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Puts the unreadable thing at the path. Shapes that hold no text of their own ignore the lines.
  std::function<void(const std::string& path, const std::string& lines)> make;
  bool held_by_rights = false;  // unreadable only while file rights hold
};

// GoogleTest finds this by the type's namespace and uses it in messages; without it the struct
// would be printed as raw bytes.
void PrintTo(const UnreadableList& c, std::ostream* out) { *out << c.name; }

class UnreadableListTest
    : public RefusalTest,
      public ::testing::WithParamInterface<UnreadableList> {
 protected:
  void SetUp() override {
    // The skip comes before the window is opened and returns from SetUp, and GoogleTest then
    // leaves out the test body.
    if (GetParam().held_by_rights && !rights_.holding()) {
      GTEST_SKIP() << "root's power over file rights cannot be laid down";
    }
    server_.ServePage("/games", "<title>Games</title>");
    server_.ServePage("/ok", "<title>OK</title>");
    // The path must be free first, since a directory, a FIFO or a link cannot be made over an
    // existing file.
    std::filesystem::remove(app_.Path("nosurf.txt"));
    GetParam().make(app_.Path("nosurf.txt"), "games\r\n");
    // Last, because it opens the window, which has to meet the unreadable list from its start.
    RefusalTest::SetUp();
  }

  // Held from before the window is made, and so by the compile's thread.
  testing::FileRightsHold rights_;
};

constexpr char kListUnreadableFooter[] =
    "The block list cannot be read. Ask a parent.";

// The home page, the program's own, shows; no other page does, listed or
// not, and the footer tells the child why. Once the list can be read, it
// is in force at the next navigation.
TEST_P(UnreadableListTest, OnlyOwnPagesLoadAndTheFooterSaysWhy) {
  EXPECT_EQ(window_->web_view().CurrentAddress(), HomePageAddress());
  EXPECT_TRUE(WaitUntil([&] { return FooterText() == kListUnreadableFooter; }));
  ExpectRefused(server_.Url("/games"));
  ExpectRefused(server_.Url("/ok"));
  // Nothing at all reached the server, neither for the listed page nor for the other.
  EXPECT_EQ(server_.requests(), std::vector<std::string>{});
  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("home-button")); }));
  // A completed load would normally leave " Page received !" here; the notice takes its place for
  // as long as the list is unreadable.
  EXPECT_EQ(FooterText(), kListUnreadableFooter);

  std::string path = app_.Path("nosurf.txt");
  // The old shape has to go before the write: writing to the path would fail on a directory, wait
  // for a reader on the FIFO, and go to /dev/zero through the link.
  std::filesystem::remove(path);
  WriteBytes(path, "games\r\n");
  // The footer recovers without a navigation, once the readable list is noticed.
  EXPECT_TRUE(WaitUntil([&] { return FooterText() == " Page received !"; }));
  ASSERT_TRUE(Visit(server_.Url("/ok")));
  EXPECT_EQ(AddressBoxText(), server_.Url("/ok"));
  ExpectRefused(server_.Url("/games"));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UnreadableListTest,
    ::testing::Values(
        UnreadableList{"NoReadRight", testing::WriteUnreadable, true},
        UnreadableList{"Directory",
                       [](const std::string& path, const std::string&) {
                         std::filesystem::create_directory(path);
                       }},
        UnreadableList{"Fifo",
                       [](const std::string& path, const std::string&) {
                         // Opening a FIFO to read normally waits for a writer, and none ever
                         // comes, so a plain read of the list would hang.
                         mkfifo(path.c_str(), 0600);
                       }},
        UnreadableList{"LinkToDevZero",
                       [](const std::string& path, const std::string&) {
                         // The device gives zero bytes without end and never a newline, so reading
                         // to the end of the file or of a line would not finish.
                         std::filesystem::create_symlink("/dev/zero", path);
                       }}),
    [](const auto& info) { return info.param.name; });

TEST_F(RefusalTest, NoPageCanHoldTheWindow) {
  server_.ServePage("/other", "<title>Other</title>");
  // The page raises dialogs from a timer and from its load handler and also asks for a file
  // chooser. The title is set last, so "held" appears only after all 100 rounds of dialogs have
  // returned.
  server_.ServePage(
      "/holding",
      "<title>Holding</title><input type=file id=f>"
      "<script>onload = () => {"
      " setInterval(() => { alert('stay'); print(); }, 0);"
      " for (let i = 0; i < 100; ++i) { alert(i); confirm('stay?');"
      " prompt('stay?'); print(); }"
      " document.getElementById('f').click();"
      " document.title = 'held'; };"
      " function spin() { for (;;) alert('forever'); }</script>");
  ASSERT_TRUE(Visit(server_.Url("/other")));
  size_t windows = Gtk::Window::list_toplevels().size();
  ASSERT_TRUE(Visit(server_.Url("/holding")));
  ASSERT_TRUE(
      WaitUntil([&] { return window_->current_page_title() == "held"; }));
  RunInPage("document.getElementById('f').click()");

  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("home-button")); }));
  EXPECT_EQ(window_->web_view().CurrentAddress(), HomePageAddress());
  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("back-button")); }));
  EXPECT_EQ(window_->web_view().CurrentAddress(), server_.Url("/holding"));
  // A loop of alerts that never ends holds the page's process, not the
  // window.
  RunInPage("setTimeout(spin, 0)");
  ASSERT_TRUE(AndWaitForLoad([&] { Click(Button("home-button")); }));
  EXPECT_EQ(window_->web_view().CurrentAddress(), HomePageAddress());
  ASSERT_TRUE(Visit(server_.Url("/other")));
  EXPECT_EQ(window_->web_view().CurrentAddress(), server_.Url("/other"));
  // None of the alerts, print requests or file choosers has left a window behind.
  EXPECT_EQ(Gtk::Window::list_toplevels().size(), windows);
}

}  // namespace
}  // namespace pipkin
