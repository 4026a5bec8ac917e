#include "browser/browser_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/gui.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::Click;
using testing::FindWidget;
using testing::FindWidgetAs;
using testing::PixelColor;
using testing::ReadBytes;
using testing::ScriptedMessageBoxes;
using testing::TempDir;
using testing::TextColor;
using testing::WaitUntil;

class BrowserWindowTest : public ::testing::Test {
 protected:
  BrowserWindowTest()
      : settings_(home_.Path("config/Moravik/Pipkin.conf")),
        engine_(WebEngine::Options{home_.Path("data"), home_.Path("cache"),
                                   app_.path().string()}) {
    testing::LayOutAppDirectory(app_.path());
  }

  std::unique_ptr<BrowserWindow> Open() {
    auto window = std::make_unique<BrowserWindow>(BrowserWindowServices{
        AppDirectory(app_.path().string()), settings_, boxes_, engine_,
        [this] { calls_.push_back("end program"); },
        [this] {
          calls_.push_back("start of run");
          if (on_start_of_run_) on_start_of_run_();
        },
        [this](const std::vector<std::string>& history) {
          calls_.push_back("end of run with " + std::to_string(history.size()) +
                           " addresses");
        }});
    window->show();
    EXPECT_TRUE(WaitUntil([&] { return window->get_mapped(); }));
    return window;
  }

  std::string HomePageAddress() const {
    return "file://" + app_.Path("html/intro.htm");
  }

  bool WaitForHomePage(BrowserWindow& window) {
    return WaitUntil([&] {
      WebView& view = window.web_view();
      return view.CurrentAddress() == HomePageAddress() && !view.IsLoading();
    });
  }

  TempDir app_;
  TempDir home_;
  SettingsStore settings_;
  ScriptedMessageBoxes boxes_;
  WebEngine engine_;
  std::vector<std::string> calls_;
  std::function<void()> on_start_of_run_;
};

// The window being loaded, before its constructor has returned.
Gtk::Window* LoadingWindow() {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_title() == " Moravik Pipkin") return window;
  }
  return nullptr;
}

TEST_F(BrowserWindowTest, LoadsHomePageWithBackAndForwardDisabled) {
  // The start-of-run record comes last in loading: after the home page was
  // asked for and Back and Forward were disabled.
  std::string asked_at_start;
  bool back_enabled_at_start = true;
  bool forward_enabled_at_start = true;
  on_start_of_run_ = [&] {
    Gtk::Window* loading = LoadingWindow();
    ASSERT_NE(loading, nullptr);
    const char* uri = webkit_web_view_get_uri(
        WEBKIT_WEB_VIEW(FindWidget(*loading, "web-view")->gobj()));
    asked_at_start = uri ? uri : "";
    back_enabled_at_start = FindWidget(*loading, "back-button")->is_sensitive();
    forward_enabled_at_start =
        FindWidget(*loading, "forward-button")->is_sensitive();
  };
  std::unique_ptr<BrowserWindow> window = Open();
  EXPECT_EQ(asked_at_start, HomePageAddress());
  EXPECT_FALSE(back_enabled_at_start);
  EXPECT_FALSE(forward_enabled_at_start);

  ASSERT_TRUE(WaitForHomePage(*window));
  EXPECT_TRUE(WaitUntil([&] {
    const char* title =
        webkit_web_view_get_title(window->web_view().engine_view());
    return title && std::string(title) == "Pipkin";
  }));
  EXPECT_EQ(window->get_title(), " Moravik Pipkin");
  EXPECT_FALSE(FindWidget(*window, "back-button")->is_sensitive());
  EXPECT_FALSE(FindWidget(*window, "forward-button")->is_sensitive());
  for (const char* name : {"power-button", "home-button", "stop-button",
                           "favorites-button", "remote-control-button"}) {
    EXPECT_TRUE(FindWidget(*window, name)->is_sensitive()) << name;
  }
  EXPECT_EQ(FindWidgetAs<Gtk::Label>(*window, "footer-text").get_text(),
            "Pipkin 1.0");
  EXPECT_EQ(
      FindWidgetAs<Gtk::ComboBoxText>(*window, "address-box").get_entry_text(),
      "Moravik PIPKIN");
  EXPECT_EQ(FindWidgetAs<PanelButton>(*window, "stop-button").Caption(),
            "STOP");
  EXPECT_EQ(calls_, std::vector<std::string>{"start of run"});
}

TEST_F(BrowserWindowTest, ControlsStandAtTheirPlaces) {
  std::unique_ptr<BrowserWindow> window = Open();
  // Twips at 96 dpi, 15 to the pixel: left, top, width, height.
  struct Place {
    const char* name;
    int left, top, width, height;
  };
  for (const Place& p : {
           Place{"web-view", 150, 150, 9165, 5265},
           Place{"left-speaker", 150, 5475, 990, 690},
           Place{"power-button", 1275, 5475, 510, 315},
           Place{"address-box", 1950, 5475, 5565, 315},
           Place{"remote-control-button", 7725, 5475, 465, 315},
           Place{"right-speaker", 8325, 5475, 990, 690},
           Place{"home-button", 1950, 5850, 1215, 240},
           Place{"back-button", 3300, 5850, 705, 240},
           Place{"stop-button", 4125, 5850, 1215, 240},
           Place{"forward-button", 5475, 5850, 705, 240},
           Place{"favorites-button", 6300, 5850, 1215, 240},
       }) {
    Gtk::Widget* widget = FindWidget(*window, p.name);
    ASSERT_NE(widget, nullptr) << p.name;
    Gtk::Allocation a = widget->get_allocation();
    EXPECT_EQ(a.get_x(), p.left / 15) << p.name;
    EXPECT_EQ(a.get_y(), p.top / 15) << p.name;
    EXPECT_EQ(a.get_width(), p.width / 15) << p.name;
    EXPECT_EQ(a.get_height(), p.height / 15) << p.name;
  }
  Gtk::Allocation client = FindWidget(*window, "footer")->get_allocation();
  EXPECT_EQ(client.get_width(), 9480 / 15);
  EXPECT_EQ(client.get_height(), 6375 / 15);

  // A larger window moves and stretches no control.
  window->resize(900, 700);
  ASSERT_TRUE(WaitUntil([&] {
    return FindWidget(*window, "footer")->get_allocated_width() == 900;
  }));
  Gtk::Allocation view = FindWidget(*window, "web-view")->get_allocation();
  EXPECT_EQ(view.get_x(), 10);
  EXPECT_EQ(view.get_width(), 9165 / 15);
}

TEST_F(BrowserWindowTest, PlacedCentredAcrossAtTheTop) {
  std::unique_ptr<BrowserWindow> window = Open();
  Gdk::Rectangle screen;
  window->get_display()->get_monitor(0)->get_geometry(screen);
  int x = -1;
  int y = -1;
  window->get_window()->get_origin(x, y);
  // Width in twips: 15 a pixel.
  EXPECT_EQ(x, CenteredOffset(screen.get_width() * 15, 9480) / 15);
  EXPECT_EQ(y, 0);
}

struct FooterCase {
  const char* name;
  const char* stored;  // nullptr: no value stored
  Color background;
  Color text;
};

class FooterColorTest : public BrowserWindowTest,
                        public ::testing::WithParamInterface<FooterCase> {};

TEST_P(FooterColorTest, FooterShowsStoredColor) {
  if (GetParam().stored) settings_.WriteSetting("color", GetParam().stored);
  std::unique_ptr<BrowserWindow> window = Open();
  EXPECT_EQ(window->footer_color(), GetParam().background);
  EXPECT_EQ(window->footer_text_color(), GetParam().text);
  Gtk::Widget& footer = *FindWidget(*window, "footer");
  // A corner of the footer that no control covers.
  EXPECT_EQ(PixelColor(footer, 3, 3), GetParam().background);
  EXPECT_EQ(TextColor(*FindWidget(*window, "footer-text")), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FooterColorTest,
    ::testing::Values(FooterCase{"NoneStored", nullptr, kBlack, kWhite},
                      FooterCase{"Pink", "14139132", kPink, kBlack},
                      FooterCase{"LightBlue", "16744576", kLightBlue, kWhite},
                      FooterCase{"PinkInHexadecimal", "&H00D7BEFC&", kPink,
                                 kBlack},
                      FooterCase{"Black", "0", kBlack, kWhite},
                      FooterCase{"OtherForm", "pink", kBlack, kWhite},
                      FooterCase{"NoColour", "16777216", kBlack, kWhite}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserWindowTest, SetFooterColorStoresAndShowsAfterRestart) {
  {
    std::unique_ptr<BrowserWindow> window = Open();
    window->SetFooterColor(kPink);
    EXPECT_EQ(window->footer_text_color(), kBlack);
    EXPECT_EQ(settings_.ReadSetting("color", ""), "14139132");
    window->SetFooterColor(kBlack);
    EXPECT_EQ(settings_.ReadSetting("color", ""), "0");
    EXPECT_EQ(window->footer_text_color(), kWhite);
    window->SetFooterColor(kPink);
  }
  std::unique_ptr<BrowserWindow> restarted = Open();
  EXPECT_EQ(restarted->footer_color(), kPink);
  EXPECT_EQ(PixelColor(*FindWidget(*restarted, "footer"), 3, 3), kPink);
  EXPECT_EQ(TextColor(*FindWidget(*restarted, "footer-text")), kBlack);
}

TEST_F(BrowserWindowTest, PowerButtonAndNoKeepsRunning) {
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForHomePage(*window));
  std::string log_before = ReadBytes(app_.Path("log.txt"));
  boxes_.Answer(MessageAnswer::kNo);
  Click(*FindWidget(*window, "power-button"));
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kQuestion);
  EXPECT_EQ(boxes_.asked()[0].text, "Are you sure you want to QUIT ?");
  EXPECT_EQ(boxes_.asked()[0].title, "Pipkin");
  EXPECT_EQ(calls_, std::vector<std::string>{"start of run"});
  EXPECT_TRUE(window->get_visible());
  EXPECT_EQ(ReadBytes(app_.Path("log.txt")), log_before);
}

TEST_F(BrowserWindowTest, PowerButtonAndYesEndsProgram) {
  std::unique_ptr<BrowserWindow> window = Open();
  boxes_.Answer(MessageAnswer::kYes);
  Click(*FindWidget(*window, "power-button"));
  EXPECT_EQ(calls_,
            (std::vector<std::string>{
                "start of run", "end of run with 0 addresses", "end program"}));
}

TEST_F(BrowserWindowTest, CloseButtonEndsProgramUnasked) {
  std::unique_ptr<BrowserWindow> window = Open();
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_TRUE(boxes_.asked().empty());
  EXPECT_EQ(calls_,
            (std::vector<std::string>{
                "start of run", "end of run with 0 addresses", "end program"}));
  // A second close while ending writes nothing more.
  window->Shutdown();
  EXPECT_EQ(calls_.size(), 3u);
}

}  // namespace
}  // namespace pipkin
