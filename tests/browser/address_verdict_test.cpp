// The check before a navigation, in the child's window, and the check of
// each request a page makes, in the web process, over one table of
// addresses: they follow one rule, so they agree on every address, the
// program's own pages and the parent's switch included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addresscontrol/grants.h"
#include "browser/browser_window_fixture.h"
#include "support/http_server.h"
#include "webextension/request_filter.h"

namespace pipkin {
namespace {

using testing::HttpServer;

class AddressVerdictTest : public BrowserWindowTest {
 protected:
  void SetUp() override {
    WriteBytes(app_.Path("nosurf.txt"), "games\r\nhtml\r\n@@freegames\r\n");
    for (const char* page : {"story.htm", "games.htm"}) {
      WriteBytes(app_.Path(std::string("html/") + page), "<title>Own</title>");
    }
    window_ = Open();
    ASSERT_TRUE(WaitForHomePage(*window_));
    window_->web_view().signal_download_complete().connect(
        [this] { ++loads_; });
  }

  Gtk::ComboBoxText& AddressBox() {
    return FindWidgetAs<Gtk::ComboBoxText>(*window_, "address-box");
  }

  // What the window's check made of the address typed into the address
  // box: refused, loaded and listed in the history, or loaded unlisted.
  AddressCheck Navigate(const std::string& address) {
    size_t history = window_->AddressHistory().size();
    AddressBox().get_entry()->set_text("");
    int before = loads_;
    AddressBox().get_entry()->set_text(address);
    AddressBox().get_entry()->activate();
    EXPECT_TRUE(WaitUntil([&] {
      return AddressBox().get_entry_text() == "SITE BLOQUED" || loads_ > before;
    }));
    if (AddressBox().get_entry_text() == "SITE BLOQUED") {
      return AddressCheck::kBlocked;
    }
    return window_->AddressHistory().size() > history
               ? AddressCheck::kAllowed
               : AddressCheck::kControlStopped;
  }

  HttpServer server_;
  std::unique_ptr<BrowserWindow> window_;
  int loads_ = 0;
};

const char* Name(AddressCheck check) {
  switch (check) {
    case AddressCheck::kAllowed:
      return "allowed";
    case AddressCheck::kBlocked:
      return "blocked";
    case AddressCheck::kControlStopped:
      return "loaded unchecked";
  }
  return "?";
}

TEST_F(AddressVerdictTest, NavigationAndRequestChecksGiveOneVerdict) {
  const int64_t now = clock_.UnixMilliseconds() / 1000;
  ASSERT_TRUE(window_->grant_store().Add(
      PageGrant(server_.Url("/games/granted"), now - 60, now + 900), now));
  ASSERT_TRUE(window_->grant_store().Add(
      PageGrant(server_.Url("/games/ended"), now - 900, now), now - 900));
  const std::string own = "file://" + app_.Path("html");
  constexpr AddressCheck kAllowed = AddressCheck::kAllowed;
  constexpr AddressCheck kBlocked = AddressCheck::kBlocked;
  constexpr AddressCheck kUnchecked = AddressCheck::kControlStopped;
  struct Case {
    std::string address;
    AddressCheck on;
    AddressCheck stopped;
  };
  // Under a list whose lines "html" and "games" the own pages hold too.
  const Case kCases[] = {
      {own + "/story.htm", kAllowed, kUnchecked},
      {own + "/games.htm", kAllowed, kUnchecked},
      {"file:///etc/passwd", kBlocked, kBlocked},
      {own + "/../log.txt", kBlocked, kBlocked},
      {own + "/%2e%2e/nosurf.txt", kBlocked, kBlocked},
      {server_.Url("/page"), kAllowed, kUnchecked},
      {server_.Url("/games"), kBlocked, kUnchecked},
      {server_.Url("/page.html"), kBlocked, kUnchecked},
      {server_.Url("/freegames"), kAllowed, kUnchecked},
      {server_.Url("/games/granted"), kAllowed, kUnchecked},
      {server_.Url("/games/ended"), kBlocked, kUnchecked},
  };
  for (const Case& c : kCases) {
    if (c.address.starts_with("http")) {
      server_.ServePage(c.address.substr(server_.Url("").size()),
                        "<title>Web</title>");
    }
  }
  RequestFilter requests(app_.Path("nosurf.txt"), app_.Path("html"), false);
  requests.set_clock([&] { return now; });
  requests.set_grants(
      ParseGrantsFile(GrantsFileText(window_->grant_store().InForceAt(now))));
  // Stopped first: no address joins the history then, so that each joins
  // it, when allowed, on the second round.
  for (bool stopped : {true, false}) {
    window_->address_control().SetAddressControlStopped(stopped);
    requests.set_address_control_stopped(stopped);
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.address + (stopped ? ", stopped" : ""));
      AddressCheck expected = stopped ? c.stopped : c.on;
      AddressCheck navigation = Navigate(c.address);
      EXPECT_EQ(Name(navigation), std::string(Name(expected)));
      bool loads = navigation != AddressCheck::kBlocked;
      EXPECT_EQ(requests.Allows(c.address, ""), loads);
      // The page itself asks, from its own address.
      EXPECT_EQ(requests.Allows(c.address, c.address), loads);
    }
  }
}

}  // namespace
}  // namespace pipkin
