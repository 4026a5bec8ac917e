/*
 * Opens a BrowserWindow, finds its controls by widget name, and checks what it shows, stores, logs
 * and asks. The tests share fixture members: settings_ holds the stored colour, boxes_ gives the
 * answers to message boxes, calls_ records the request to end the program, and clock_ can run a
 * hook while the window is still loading. What a window reads at its start is therefore written
 * before Open(), and an answer is set before the click that raises the question. Page loads finish
 * later than Open(), so tests that depend on one wait for it first.
 */
#include "browser/browser_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_window_fixture.h"

namespace pipkin {
namespace {

TEST_F(BrowserWindowTest, LoadsInOrderAndShowsHomePage) {
  // The start-of-run record comes last in loading: the home page has been
  // asked for, Back and Forward disabled, and the controls stand as created.
  std::vector<std::string> at_start;
  // Declared before the window, as the hook below holds both locals by reference and can run
  // during Open().
  int readings = 0;
  clock_.on_now = [&] {
    // The first reading of the clock is the start-of-run record's.
    if (readings++ > 0) return;
    // Open() has not returned yet, so the window cannot be reached through its result.
    Gtk::Window* loading = LoadingWindow();
    // A failed ASSERT leaves only this lambda. at_start then stays empty, and the comparison after
    // Open() fails too.
    ASSERT_NE(loading, nullptr);
    const char* uri = webkit_web_view_get_uri(
        WEBKIT_WEB_VIEW(FindWidget(*loading, "web-view")->gobj()));
    // is_sensitive() also counts the parents' state, so it tells whether the user could really
    // press the button.
    auto enabled = [&](const char* name) {
      return FindWidget(*loading, name)->is_sensitive() ? "enabled"
                                                        : "disabled";
    };
    // The engine gives a null address when nothing has been asked for; it becomes "" because a
    // std::string cannot be built from null.
    at_start = {uri ? uri : "",
                loading->get_title(),
                enabled("back-button"),
                enabled("forward-button"),
                FindWidgetAs<Gtk::Label>(*loading, "footer-text").get_text(),
                FindWidgetAs<Gtk::ComboBoxText>(*loading, "address-box")
                    .get_entry_text(),
                FindWidgetAs<PanelButton>(*loading, "stop-button").Caption()};
  };
  std::unique_ptr<BrowserWindow> window = Open();
  EXPECT_EQ(at_start, (std::vector<std::string>{
                          HomePageAddress(), " Moravik Pipkin", "disabled",
                          "disabled", "Pipkin 1.0", "Moravik PIPKIN", "STOP"}));
  // rfind with position 0 matches only at the very start, so the log must begin with this record,
  // not merely contain it.
  EXPECT_EQ(SurfLog().rfind("SURFING: ", 0), 0u);

  ASSERT_TRUE(WaitForHomePage(*window));
  // The title is reported apart from the address, so it gets its own wait; the window title
  // checked next is built from it.
  ASSERT_TRUE(
      WaitUntil([&] { return window->current_page_title() == "Pipkin"; }));
  EXPECT_EQ(window->get_title(), "Pipkin - Moravik Pipkin");
  EXPECT_FALSE(FindWidget(*window, "forward-button")->is_sensitive());
  for (const char* name :
       {"power-button", "home-button", "stop-button", "favorites-button",
        "remote-control-button", "address-box"}) {
    EXPECT_TRUE(FindWidget(*window, name)->is_sensitive()) << name;
  }
  EXPECT_TRUE(FindWidget(*window, "web-view")->get_visible());
  EXPECT_EQ(window->AddressHistory(),
            std::vector<std::string>{HomePageAddress()});
  EXPECT_TRUE(calls_.empty());
}

TEST_F(BrowserWindowTest, ControlsStandAtTheirPlaces) {
  // Places are given in twips, 15 to a pixel: the web view's 150, 150, 9165, 5265 is 10, 10, 611,
  // 351 in pixels.
  std::unique_ptr<BrowserWindow> window = Open();
  // Twips: left, top, width, height.
  ExpectAtPlaces(*window, {
                              {"web-view", 150, 150, 9165, 5265},
                              {"left-speaker", 150, 5475, 990, 690},
                              {"power-button", 1275, 5475, 510, 315},
                              {"address-box", 1950, 5475, 5565, 315},
                              {"remote-control-button", 7725, 5475, 465, 315},
                              {"right-speaker", 8325, 5475, 990, 690},
                              {"home-button", 1950, 5850, 1215, 240},
                              {"back-button", 3300, 5850, 705, 240},
                              {"stop-button", 4125, 5850, 1215, 240},
                              {"forward-button", 5475, 5850, 705, 240},
                              {"favorites-button", 6300, 5850, 1215, 240},
                          });
  // The footer fills the whole client area, so its allocation gives the window's inner size: 632
  // by 425 pixels.
  Gtk::Allocation client = FindWidget(*window, "footer")->get_allocation();
  EXPECT_EQ(client.get_width(), 9480 / 15);
  EXPECT_EQ(client.get_height(), 6375 / 15);

  // A larger window moves and stretches no control.
  window->resize(900, 700);
  // A resize takes effect only once the main loop has run. The footer does follow the window, so
  // its new width shows that the layout has been done again and the view's place can be read.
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
  // Starting from -1 keeps an origin that was never filled in from passing as the expected y of 0.
  int x = -1;
  int y = -1;
  window->get_window()->get_origin(x, y);
  // Width in twips: 15 a pixel.
  EXPECT_EQ(x, CenteredOffset(screen.get_width() * 15, 9480) / 15);
  EXPECT_EQ(y, 0);
}

// One stored "color" setting with the footer and text colours it must lead to.
struct FooterCase {
  const char* name;
  const char* stored;  // nullptr: no value stored
  Color background;
  Color text;
};

// BrowserWindowTest already brings the gtest base class, so only the parameter interface is added;
// TestWithParam would bring that base in twice.
class FooterColorTest : public BrowserWindowTest,
                        public ::testing::WithParamInterface<FooterCase> {};

TEST_P(FooterColorTest, FooterShowsStoredColor) {
  // Must come before Open(), since the footer's colour is checked right after it with no further
  // call to load the setting.
  if (GetParam().stored) settings_.WriteSetting("color", GetParam().stored);
  std::unique_ptr<BrowserWindow> window = Open();
  // The colours are checked twice, as the window reports them and as they are drawn, so a value
  // that is read but never painted fails.
  EXPECT_EQ(window->footer_color(), GetParam().background);
  EXPECT_EQ(window->footer_text_color(), GetParam().text);
  Gtk::Widget& footer = *FindWidget(*window, "footer");
  // A corner of the footer that no control covers.
  EXPECT_EQ(PixelColor(footer, 3, 3), GetParam().background);
  EXPECT_EQ(TextColor(*FindWidget(*window, "footer-text")), GetParam().text);
}

// 14139132 and &H00D7BEFC& are the same number, so both forms give kPink. 16777216 is one more
// than the largest 24-bit value, and "pink" is no number; both end as kBlack with kWhite text,
// just as when nothing is stored. The text colour follows the background: black on kPink, white on
// kLightBlue and kBlack.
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
    // The inner block destroys this window before the second one opens, so the colour can reach
    // the second only through the settings.
    std::unique_ptr<BrowserWindow> window = Open();
    EXPECT_TRUE(window->SetFooterColor(kPink));
    EXPECT_EQ(window->footer_text_color(), kBlack);
    EXPECT_EQ(settings_.ReadSetting("color", ""), "14139132");
    window->SetFooterColor(kBlack);
    EXPECT_EQ(settings_.ReadSetting("color", ""), "0");
    EXPECT_EQ(window->footer_text_color(), kWhite);
    // Leaves kPink as the last stored value. kBlack is also what an empty store gives, so ending
    // on it would not show that the setting was read.
    window->SetFooterColor(kPink);
  }
  std::unique_ptr<BrowserWindow> restarted = Open();
  EXPECT_EQ(restarted->footer_color(), kPink);
  EXPECT_EQ(PixelColor(*FindWidget(*restarted, "footer"), 3, 3), kPink);
  EXPECT_EQ(TextColor(*FindWidget(*restarted, "footer-text")), kBlack);
}

// A store that cannot be read is never written over; the colour then holds
// for this run only, and the caller hears of it.
TEST_F(BrowserWindowTest, SetFooterColorThatCannotBeStoredSaysSoAndShows) {
  // The bracket is never closed, so the text does not parse as a key file.
  const std::string damaged = "this is [not a key file\n";
  // Nothing has been stored yet, so the settings directory may not exist, and the damaged file
  // needs it.
  std::filesystem::create_directories(
      std::filesystem::path(settings_.file_path()).parent_path());
  WriteBytes(settings_.file_path(), damaged);
  std::unique_ptr<BrowserWindow> window = Open();
  // False speaks of the storing alone; the checks below show that the colour was applied all the
  // same.
  EXPECT_FALSE(window->SetFooterColor(kPink));
  EXPECT_EQ(window->footer_color(), kPink);
  EXPECT_EQ(window->footer_text_color(), kBlack);
  EXPECT_EQ(PixelColor(*FindWidget(*window, "footer"), 3, 3), kPink);
  EXPECT_EQ(ReadBytes(settings_.file_path()), damaged);
}

TEST_F(BrowserWindowTest, PowerButtonAndNoKeepsRunning) {
  std::unique_ptr<BrowserWindow> window = Open();
  ASSERT_TRUE(WaitForHomePage(*window));
  // Taken after the home page has loaded, so that a record of that load cannot slip in between the
  // two readings and spoil the comparison.
  std::string log_before = ReadBytes(app_.Path("log.txt"));
  boxes_.Answer(MessageAnswer::kNo);
  Click(*FindWidget(*window, "power-button"));
  // An ASSERT, because the lines below index the first message and would read past the end of an
  // empty list.
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].kind, MessageKind::kQuestion);
  EXPECT_EQ(boxes_.asked()[0].text, "Are you sure you want to QUIT ?");
  EXPECT_EQ(boxes_.asked()[0].title, "Pipkin");
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(window->get_visible());
  EXPECT_EQ(ReadBytes(app_.Path("log.txt")), log_before);
}

TEST_F(BrowserWindowTest, PowerButtonAndYesEndsProgram) {
  std::unique_ptr<BrowserWindow> window = Open();
  boxes_.Answer(MessageAnswer::kYes);
  // Its length is where the search below starts, so only text added by quitting can match.
  std::string log_before = SurfLog();
  Click(*FindWidget(*window, "power-button"));
  EXPECT_EQ(calls_, std::vector<std::string>{"end program"});
  // The record was written before the program was ended.
  EXPECT_NE(SurfLog().find("FINISHED AT: ", log_before.size()),
            std::string::npos);
}

TEST_F(BrowserWindowTest, CloseButtonEndsProgramUnasked) {
  std::unique_ptr<BrowserWindow> window = Open();
  // The log checked below must hold the home page's address, so the page has to be loaded before
  // closing.
  ASSERT_TRUE(WaitForHomePage(*window));
  // Sends the delete event that a title bar's close button causes. gdk_event_free() drops a
  // reference to the event's window, so one is taken for it here; without it the window's own
  // reference would be lost.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_TRUE(boxes_.asked().empty());
  EXPECT_EQ(calls_, std::vector<std::string>{"end program"});
  std::string log = SurfLog();
  // The address ends its line and an empty line follows, so the finishing record comes directly
  // after the last visited page.
  EXPECT_NE(log.find(HomePageAddress() + "\r\n\r\nFINISHED AT: "),
            std::string::npos);
  // A second close while ending writes nothing more.
  window->Shutdown();
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(SurfLog(), log);
}

}  // namespace
}  // namespace pipkin
