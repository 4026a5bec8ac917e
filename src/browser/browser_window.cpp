#include "browser/browser_window.h"

#include <algorithm>
#include <utility>

#include "surflog/surf_log.h"
#include "timecontrol/schedule.h"

namespace pipkin {
namespace {

constexpr char kCaption[] = " Moravik Pipkin";
constexpr char kFooterStartText[] = "Pipkin 1.0";
constexpr char kAddressBoxStartText[] = "Moravik PIPKIN";
constexpr char kQuitQuestion[] = "Are you sure you want to QUIT ?";
constexpr char kBlockedText[] = "SITE BLOQUED";
constexpr char kReceivingText[] = " Receiving...";
constexpr char kReceivedText[] = " Page received !";
constexpr char kStopCaption[] = "STOP";
constexpr char kReloadCaption[] = "RELOAD";
constexpr char kCaptionAfterTitle[] = " - Moravik Pipkin";
constexpr char kHomePage[] = "/html/intro.htm";
constexpr char kColorSetting[] = "color";
constexpr char kColorDefault[] = "&H00000000&";

// Client area and control places, in twips.
constexpr int kClientWidth = 9480;
constexpr int kClientHeight = 6375;

constexpr unsigned kTimeCheckStartInterval = 1;
constexpr unsigned kTimeCheckInterval = 60000;
constexpr unsigned kSpeakerInterval = 200;

// The theme's entry and button would be taller than the address box's
// place; these let it keep its height.
constexpr char kAddressBoxRules[] =
    "min-height: 0; padding-top: 0; padding-bottom: 0; margin: 0;";

}  // namespace

BrowserWindow::BrowserWindow(BrowserWindowServices services)
    : services_(std::move(services)),
      twips_(Twips::ForScreen(get_screen())),
      speaker_rest_(LoadPicture(
          services_.app_directory.DataPath("\\images\\speaker-rest.png"))),
      speaker_alternate_(LoadPicture(
          services_.app_directory.DataPath("\\images\\speaker-alternate.png"))),
      web_view_(services_.web_engine),
      left_speaker_(speaker_rest_, speaker_alternate_),
      power_button_("ON", kRed),
      address_box_(true),
      remote_control_button_("RC", kLightCyan),
      right_speaker_(speaker_rest_, speaker_alternate_),
      home_button_("Home", kYellow),
      back_button_("<<", kWhite),
      stop_button_(kStopCaption, kRed),
      forward_button_(">>", kWhite),
      favorites_button_("Favorites", kWhite),
      address_control_(services_.app_directory),
      time_check_timer_(kTimeCheckStartInterval, true),
      speaker_timer_(kSpeakerInterval, false) {
  set_title(kCaption);
  set_resizable(true);
  set_default_size(twips_.ToPixels(kClientWidth),
                   twips_.ToPixels(kClientHeight));
  if (auto icon = LoadPicture(
          services_.app_directory.DataPath("\\images\\pipkin.png"))) {
    set_icon(icon);
  }

  footer_style_.Attach(footer_panel_);
  footer_panel_.set_name("footer");
  add(footer_panel_);
  footer_panel_.add(layout_);

  footer_text_label_.set_text(kFooterStartText);
  footer_text_label_.set_xalign(0);
  footer_text_label_.set_name("footer-text");
  footer_text_label_.set_ellipsize(Pango::ELLIPSIZE_END);

  SetAddressBoxText(kAddressBoxStartText);
  address_box_style_.Attach(address_box_, true);
  address_box_style_.Set(kBlack, kWhite, kPanelFont, kAddressBoxRules);

  web_view_.widget().set_name("web-view");
  left_speaker_.set_name("left-speaker");
  power_button_.set_name("power-button");
  address_box_.set_name("address-box");
  remote_control_button_.set_name("remote-control-button");
  right_speaker_.set_name("right-speaker");
  home_button_.set_name("home-button");
  back_button_.set_name("back-button");
  stop_button_.set_name("stop-button");
  forward_button_.set_name("forward-button");
  favorites_button_.set_name("favorites-button");

  Put(web_view_.widget(), 150, 150, 9165, 5265);
  Put(left_speaker_, 150, 5475, 990, 690);
  Put(power_button_, 1275, 5475, 510, 315);
  Put(address_box_, 1950, 5475, 5565, 315);
  Put(remote_control_button_, 7725, 5475, 465, 315);
  Put(right_speaker_, 8325, 5475, 990, 690);
  Put(home_button_, 1950, 5850, 1215, 240);
  Put(back_button_, 3300, 5850, 705, 240);
  Put(stop_button_, 4125, 5850, 1215, 240);
  Put(forward_button_, 5475, 5850, 705, 240);
  Put(favorites_button_, 6300, 5850, 1215, 240);
  // Below the controls, where it stays readable under the web view.
  Put(footer_text_label_, 150, 6165, 9165, 210);

  power_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnPowerButtonClicked));
  home_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnHomeClicked));
  back_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnBackClicked));
  forward_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnForwardClicked));
  stop_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnStopReloadClicked));
  address_box_.signal_changed().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnAddressBoxChanged));
  address_box_.get_entry()->signal_activate().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnAddressBoxActivated));

  // The web processes check every request of a page; they follow the
  // parent's switch as the check before each navigation does.
  address_control_.set_on_stopped_changed(
      [&engine = services_.web_engine](bool stopped) {
        engine.SetAddressControlStopped(stopped);
      });
  web_view_.signal_before_navigation().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnBeforeNavigation));
  web_view_.signal_download_begin().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnDownloadBegin));
  web_view_.signal_download_complete().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnDownloadComplete));
  web_view_.signal_status_text_change().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnStatusTextChange));
  web_view_.signal_title_change().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnTitleChange));
  web_view_.signal_navigation_complete().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnNavigationComplete));
  time_check_timer_.signal_tick().connect(
      sigc::mem_fun(*this, &BrowserWindow::CheckSchedule));
  speaker_timer_.signal_tick().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnSpeakerTimer));

  show_all_children();
  Load();
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::Put(Gtk::Widget& widget, int left, int top, int width,
                        int height) {
  widget.set_size_request(twips_.ToPixels(width), twips_.ToPixels(height));
  layout_.put(widget, twips_.ToPixels(left), twips_.ToPixels(top));
}

void BrowserWindow::Load() {
  PlaceOnScreen(twips_.ToPixels(kClientWidth));
  speaker_phase_ = 1;
  std::string stored =
      services_.settings.ReadSetting(kColorSetting, kColorDefault);
  SetFooterBackground(ParseColorSetting(stored).value_or(kBlack));
  ApplyFooterTextColor();
  web_view_.Navigate(services_.app_directory.DataPath(kHomePage));
  back_button_.set_sensitive(false);
  forward_button_.set_sensitive(false);
  AppendStartOfRunRecord(services_.app_directory, services_.clock);
}

void BrowserWindow::PlaceOnScreen(int window_width_pixels) {
  Glib::RefPtr<Gdk::Display> display = get_display();
  Glib::RefPtr<Gdk::Monitor> monitor = display->get_primary_monitor();
  if (!monitor) monitor = display->get_monitor(0);
  if (!monitor) return;
  Gdk::Rectangle screen;
  monitor->get_geometry(screen);
  int left = CenteredOffset(twips_.FromPixels(screen.get_width()),
                            twips_.FromPixels(window_width_pixels));
  move(screen.get_x() + twips_.ToPixels(left), screen.get_y());
}

void BrowserWindow::SetFooterBackground(Color color) {
  footer_background_ = color;
  footer_style_.Set(footer_background_, footer_text_, kPanelFont);
}

void BrowserWindow::ApplyFooterTextColor() {
  footer_text_ = FooterTextColorFor(footer_background_);
  footer_style_.Set(footer_background_, footer_text_, kPanelFont);
}

void BrowserWindow::SetFooterColor(Color color) {
  SetFooterBackground(color);
  // A failed write leaves the colour for this run only; nothing to tell the
  // child about.
  services_.settings.WriteSetting(kColorSetting,
                                  ColorSettingText(footer_background_));
  ApplyFooterTextColor();
}

std::vector<std::string> BrowserWindow::AddressHistory() const {
  std::vector<std::string> history;
  Glib::RefPtr<const Gtk::TreeModel> model = address_box_.get_model();
  for (const Gtk::TreeRow& row : model->children()) {
    Glib::ustring text;
    row.get_value(0, text);
    history.push_back(text);
  }
  return history;
}

void BrowserWindow::OnPowerButtonClicked() {
  MessageAnswer answer = services_.message_boxes.Show(
      this, MessageKind::kQuestion, kQuitQuestion, kDefaultMessageTitle);
  if (answer == MessageAnswer::kYes) Shutdown();
}

void BrowserWindow::Shutdown() {
  if (shutting_down_) return;
  shutting_down_ = true;
  time_check_timer_.SetEnabled(false);
  speaker_timer_.SetEnabled(false);
  AppendEndOfRunRecord(services_.app_directory, services_.clock,
                       AddressHistory());
  if (services_.end_program) services_.end_program();
}

bool BrowserWindow::on_delete_event(GdkEventAny*) {
  Shutdown();
  return false;
}

void BrowserWindow::OnHomeClicked() {
  web_view_.Navigate(services_.app_directory.DataPath(kHomePage));
}

// Back and Forward trust the web view alone to say whether there is a page
// to go to: a refusal disables the button pressed.
void BrowserWindow::OnBackClicked() {
  if (web_view_.GoBack()) {
    forward_button_.set_sensitive(true);
  } else {
    back_button_.set_sensitive(false);
  }
}

void BrowserWindow::OnForwardClicked() {
  if (web_view_.GoForward()) {
    back_button_.set_sensitive(true);
  } else {
    forward_button_.set_sensitive(false);
  }
}

void BrowserWindow::OnStopReloadClicked() {
  if (stop_button_.Caption() == kStopCaption) {
    web_view_.Stop();
  } else {
    web_view_.Refresh();
  }
}

void BrowserWindow::OnAddressBoxChanged() {
  // Typing changes the text too; only a choice from the list navigates.
  if (setting_address_box_ || address_box_.get_active_row_number() < 0) return;
  // Text that gives no address is ignored, as for Enter.
  web_view_.Navigate(address_box_.get_entry_text());
}

void BrowserWindow::OnAddressBoxActivated() {
  web_view_.Navigate(address_box_.get_entry_text());
}

void BrowserWindow::SetAddressBoxText(const std::string& text) {
  setting_address_box_ = true;
  address_box_.get_entry()->set_text(text);
  setting_address_box_ = false;
}

void BrowserWindow::OnBeforeNavigation(const NavigationRequest& request) {
  bool go_on = address_control_.CheckAddress(request.address, [this] {
    SetAddressBoxText(kBlockedText);
    web_view_.Stop();
  });
  if (go_on) UpdateHistory(request.address);
}

void BrowserWindow::UpdateHistory(const std::string& address) {
  // Equal means the same characters in the same case: nothing normalised.
  std::vector<std::string> history = AddressHistory();
  if (std::find(history.begin(), history.end(), address) == history.end()) {
    address_box_.append(address);
  }
  SetAddressBoxText(address);
}

void BrowserWindow::OnDownloadBegin() {
  stop_button_.SetCaption(kStopCaption);
  footer_text_label_.set_text(kReceivingText);
  speaker_timer_.SetEnabled(true);
}

void BrowserWindow::OnDownloadComplete() {
  stop_button_.SetCaption(kReloadCaption);
  footer_text_label_.set_text(kReceivedText);
  speaker_timer_.SetEnabled(false);
  left_speaker_.SetLook(SpeakerLook::kRest);
  right_speaker_.SetLook(SpeakerLook::kRest);
}

// The phase goes on from where the last download left it.
void BrowserWindow::OnSpeakerTimer() {
  SpeakerLook look =
      speaker_phase_ == 1 ? SpeakerLook::kAlternate : SpeakerLook::kRest;
  left_speaker_.SetLook(look);
  right_speaker_.SetLook(look);
  speaker_phase_ = speaker_phase_ == 1 ? 0 : 1;
}

void BrowserWindow::OnStatusTextChange(const std::string& text) {
  footer_text_label_.set_text(text);
}

void BrowserWindow::OnTitleChange(const std::string& title) {
  set_title(title + kCaptionAfterTitle);
  current_title_ = title;
}

void BrowserWindow::OnNavigationComplete(const std::string& address) {
  back_button_.set_sensitive(true);
  current_address_ = address;
}

void BrowserWindow::ShowWebView(bool shown) {
  web_view_.SetVisible(shown);
  // A page hidden by the time control must not go on playing to the child.
  web_view_.SetMuted(!shown);
  address_box_.set_sensitive(shown);
}

void BrowserWindow::CheckSchedule() {
  // A check's message box runs the main loop, but GLib never dispatches a
  // timer again from inside its own callback: even at the 1 ms start
  // interval, checks cannot overlap.
  LocalDateTime now = services_.clock.Now();
  DaySchedule today = ReadDayFile(services_.app_directory, DayNumber(now));
  ScheduleDecision decision =
      DecideSchedule(today, SlotOf(now.hour, now.minute));
  if (decision.blocked) {
    ShowWebView(false);
    if (decision.next_free_slot) {
      services_.message_boxes.Show(
          this, MessageKind::kPlain,
          BlockedTimeMessage(*decision.next_free_slot, LocaleDecimalPoint()));
    }
  } else {
    ShowWebView(true);
  }

  time_check_timer_.SetInterval(kTimeCheckInterval);
}

void BrowserWindow::SetTimeControlStopped(bool stopped) {
  if (stopped == time_control_stopped_) return;
  time_control_stopped_ = stopped;
  if (stopped) {
    time_check_timer_.SetEnabled(false);
    ShowWebView(true);
  } else {
    // The next check comes one whole interval from now.
    time_check_timer_.SetEnabled(true);
  }
}

}  // namespace pipkin
