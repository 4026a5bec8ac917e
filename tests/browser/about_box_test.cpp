// The About box, opened by a click on either speaker of the browser window.
#include "browser/about_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_window_fixture.h"
#include "support/http_server.h"

namespace pipkin {
namespace {

using testing::CloseByTitleBar;
using testing::HttpServer;

// Clicks the speakers of a real browser window and inspects the About box while it is up.
// WithAboutBox carries both tests: it clicks, runs the given checks inside the box's own modal
// handling, and afterwards demands that no such box is left. The checks must therefore close the
// box themselves or leave that to the fixture. The caption is how a box is found among the
// windows, so it has to match exactly, leading space included.
constexpr char kCaption[] = " About Moravik Pipkin";

// GTK lists hidden toplevel windows as well, so this stays true for a box that was merely hidden
// and turns false once it is destroyed.
bool AnyAboutBox() {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_title() == kCaption) return true;
  }
  return false;
}

class AboutBoxTest : public BrowserWindowTest {
 protected:
  // A failed assertion here makes GoogleTest skip the test body, so no test uses a window whose
  // home page has not loaded.
  void SetUp() override {
    window_ = Open();
    ASSERT_TRUE(WaitForHomePage(*window_));
  }

  // Clicks the speaker and runs `inside` while the box is shown; returns
  // once the click's handling has ended.
  void WithAboutBox(const char* speaker,
                    const std::function<void(AboutBox&)>& inside) {
    // The cast to a reference throws if a window with this caption is of another class, so
    // `inside` cannot run on the wrong kind of window.
    EXPECT_TRUE(WhileShown(
        *FindWidget(*window_, speaker), kCaption,
        [&](Gtk::Window& box) { inside(dynamic_cast<AboutBox&>(box)); }))
        << "no About box was shown after a click on " << speaker;
    // Closed is gone.
    EXPECT_FALSE(AnyAboutBox());
  }

  std::string Text(AboutBox& box, const char* name) {
    return FindWidgetAs<Gtk::Label>(box, name).get_text();
  }

  // Declared before the window, so it is destroyed after it and outlives any load the window still
  // has open.
  HttpServer server_;
  std::unique_ptr<BrowserWindow> window_;
};

TEST_F(AboutBoxTest, ShowsTheProductAndItsNoticesAtTheirPlaces) {
  WithAboutBox("left-speaker", [&](AboutBox& box) {
    EXPECT_TRUE(box.get_modal());
    EXPECT_EQ(box.get_transient_for(), window_.get());
    EXPECT_FALSE(box.get_resizable());
    EXPECT_TRUE(box.get_skip_taskbar_hint());
    EXPECT_EQ(Text(box, "version-label"), "Pipkin - Version 1.0");
    EXPECT_NE(Text(box, "rights-label").find("Moravik"), std::string::npos);
    // Searching backwards from position 0 can match at the start of the text alone, so a result of
    // 0 means "begins with".
    EXPECT_EQ(Text(box, "email-label").rfind("email: ", 0), 0u);
    EXPECT_EQ(Text(box, "web-label").rfind("web site: ", 0), 0u);
    // Addresses of the maker's own, never real ones of others.
    EXPECT_NE(Text(box, "email-label").find("example.org"), std::string::npos);
    EXPECT_NE(Text(box, "web-label").find("example.org"), std::string::npos);
    EXPECT_EQ(FindWidgetAs<Gtk::Frame>(box, "warning-frame").get_label(),
              "Warning:");
    EXPECT_FALSE(Text(box, "warning-label").empty());
    EXPECT_EQ(FindWidgetAs<Gtk::Button>(box, "ok-button").get_label(), "O K");
    Glib::RefPtr<const Gdk::Pixbuf> icon =
        FindWidgetAs<Gtk::Image>(box, "program-icon").get_pixbuf();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->get_width(), 32);

    ExpectCentred(box, 4335, 4755);
    ExpectAtPlaces(box, {
                            {"picture-panel", 150, 150, 1125, 1095},
                            {"warning-frame", 150, 2400, 3990, 1590},
                            {"ok-button", 3225, 4200, 915, 315},
                        });
    // Comes last because it hides the box the checks above look at.
    Click(*FindWidget(box, "ok-button"));
    EXPECT_FALSE(box.get_visible());
  });
}

TEST_F(AboutBoxTest, EachSpeakerOpensANewCentredBoxWhileAPageLoads) {
  HttpServer::Response slow;
  // The answer is held back, so the page stays in loading for the whole test, which keeps the
  // speakers moving.
  slow.hang = true;
  server_.Serve("/slow", slow);
  ASSERT_TRUE(window_->web_view().Navigate(server_.Url("/slow")));
  auto& left = FindWidgetAs<SpeakerPanel>(*window_, "left-speaker");
  ASSERT_TRUE(
      WaitUntil([&] { return left.look() == SpeakerLook::kAlternate; }));

  // Counts the boxes whose checks really ran, and picks the way to close: OK for the first, the
  // title bar for the second.
  int boxes = 0;
  for (const char* speaker : {"left-speaker", "right-speaker"}) {
    WithAboutBox(speaker, [&](AboutBox& box) {
      ++boxes;
      ExpectCentred(box, 4335, 4755);
      // The page goes on loading and the speakers go on moving meanwhile.
      SpeakerLook look = left.look();
      EXPECT_TRUE(WaitUntil([&] { return left.look() != look; }));
      EXPECT_TRUE(window_->web_view().IsLoading());
      if (boxes == 1) {
        Click(*FindWidget(box, "ok-button"));
      } else {
        CloseByTitleBar(box);
      }
      EXPECT_FALSE(box.get_visible());
    });
  }
  EXPECT_EQ(boxes, 2);
  // The load would otherwise still be waiting for its answer when the window is destroyed.
  window_->web_view().Stop();
}

}  // namespace
}  // namespace pipkin
