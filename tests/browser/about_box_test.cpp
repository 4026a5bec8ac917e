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

constexpr char kCaption[] = " About Moravik Pipkin";

std::vector<Gtk::Window*> AboutBoxes() {
  std::vector<Gtk::Window*> boxes;
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_title() == kCaption) boxes.push_back(window);
  }
  return boxes;
}

class AboutBoxTest : public BrowserWindowTest {
 protected:
  void SetUp() override {
    window_ = Open();
    ASSERT_TRUE(WaitForHomePage(*window_));
  }

  // Clicks the speaker and runs `inside` while the box is shown; returns
  // once the click's handling has ended. A box that `inside` leaves shown is
  // closed with "O K".
  void WithAboutBox(const char* speaker,
                    const std::function<void(AboutBox&)>& inside) {
    bool shown = false;
    sigc::connection idle = Glib::signal_idle().connect([&] {
      std::vector<Gtk::Window*> boxes = AboutBoxes();
      shown = boxes.size() == 1 && boxes[0]->get_visible();
      if (!shown) return false;
      auto& box = dynamic_cast<AboutBox&>(*boxes[0]);
      inside(box);
      if (box.get_visible()) box.hide();
      return false;
    });
    Click(*FindWidget(*window_, speaker));
    idle.disconnect();
    EXPECT_TRUE(shown) << "no About box was shown after a click on " << speaker;
    // Closed is gone.
    EXPECT_TRUE(AboutBoxes().empty());
  }

  std::string Text(AboutBox& box, const char* name) {
    return FindWidgetAs<Gtk::Label>(box, name).get_text();
  }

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

    ASSERT_TRUE(WaitUntil([&] { return box.get_mapped(); }));
    EXPECT_EQ(box.get_allocated_width(), 4335 / 15);
    EXPECT_EQ(box.get_allocated_height(), 4755 / 15);
    struct Place {
      const char* name;
      int left, top, width, height;
    };
    for (const Place& p : {
             Place{"warning-frame", 150, 2400, 3990, 1590},
             Place{"ok-button", 3225, 4200, 915, 315},
         }) {
      Gtk::Allocation a = FindWidget(box, p.name)->get_allocation();
      EXPECT_EQ(a.get_x(), p.left / 15) << p.name;
      EXPECT_EQ(a.get_y(), p.top / 15) << p.name;
      EXPECT_EQ(a.get_width(), p.width / 15) << p.name;
      EXPECT_EQ(a.get_height(), p.height / 15) << p.name;
    }
    Click(*FindWidget(box, "ok-button"));
    EXPECT_FALSE(box.get_visible());
  });
}

TEST_F(AboutBoxTest, EachSpeakerOpensANewCentredBoxWhileAPageLoads) {
  HttpServer::Response slow;
  slow.hang = true;
  server_.Serve("/slow", slow);
  ASSERT_TRUE(window_->web_view().Navigate(server_.Url("/slow")));
  auto& left = FindWidgetAs<SpeakerPanel>(*window_, "left-speaker");
  ASSERT_TRUE(
      WaitUntil([&] { return left.look() == SpeakerLook::kAlternate; }));

  int boxes = 0;
  for (const char* speaker : {"left-speaker", "right-speaker"}) {
    WithAboutBox(speaker, [&](AboutBox& box) {
      ++boxes;
      ASSERT_TRUE(WaitUntil([&] { return box.get_mapped(); }));
      Gdk::Rectangle screen;
      box.get_display()->get_monitor(0)->get_geometry(screen);
      int x = -1;
      int y = -1;
      box.get_window()->get_origin(x, y);
      EXPECT_EQ(x, CenteredOffset(screen.get_width() * 15, 4335) / 15);
      EXPECT_EQ(y, CenteredOffset(screen.get_height() * 15, 4755) / 15);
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
  window_->web_view().Stop();
}

}  // namespace
}  // namespace pipkin
