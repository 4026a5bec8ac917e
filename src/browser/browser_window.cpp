#include "browser/browser_window.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "addresscontrol/canonical_address.h"
#include "browser/about_box.h"
#include "surflog/surf_log.h"
#include "ui/push_button_accessibility.h"

namespace pipkin {
namespace {

constexpr char kCaption[] = " Moravik Pipkin";
constexpr char kFooterStartText[] = "Pipkin 1.0";
constexpr char kAddressBoxStartText[] = "Moravik PIPKIN";
constexpr char kQuitQuestion[] = "Are you sure you want to QUIT ?";
constexpr char kBlockedText[] = "SITE BLOQUED";
constexpr char kReceivingText[] = " Receiving...";
constexpr char kReceivedText[] = " Page received !";
constexpr char kListUnreadableText[] =
    "The block list cannot be read. Ask a parent.";
constexpr char kStopCaption[] = "STOP";
constexpr char kReloadCaption[] = "RELOAD";
constexpr char kCaptionAfterTitle[] = " - Moravik Pipkin";
constexpr char kHomePage[] = "/html/intro.htm";
constexpr char kOwnPages[] = "/html";
constexpr char kColorSetting[] = "color";
constexpr char kColorDefault[] = "&H00000000&";
// Lest a parent who switched a control off for a moment forget it.
constexpr char kAddressControlOffText[] = "Address control off";
constexpr char kTimeControlOffText[] = "Time control off";

// Client area and control places, in twips.
constexpr int kClientWidth = 9480;
constexpr int kClientHeight = 6375;

constexpr unsigned kSpeakerInterval = 200;
// The speakers have no caption; a screen reader says what they open.
constexpr char kSpeakerAccessibleName[] = "About Moravik Pipkin";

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
      address_control_(services_.family_files),
      grant_store_(services_.family_files),
      time_control_(TimeControlServices{
          services_.family_files, services_.clock,
          [this] { return access_gate_.is_open(); },
          [this](int64_t now) {
            return TimeGrantedUntil(grant_store_.grants(), now);
          }}),
      access_gate_(AccessGateServices{
          services_.settings, services_.message_boxes, services_.clock, *this,
          [this] { OpenSettingsDialog(); }, services_.journal}),
      lost_records_(services_.family_files),
      address_bounds_(services_.app_directory.DataPath(kOwnPages)),
      speaker_timer_(kSpeakerInterval, false),
      grant_end_timer_(1000, false) {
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

  ShowFooterText(kFooterStartText);
  footer_text_label_.set_xalign(0);
  footer_text_label_.set_name("footer-text");
  footer_text_label_.set_ellipsize(Pango::ELLIPSIZE_END);
  address_control_off_.set_text(kAddressControlOffText);
  address_control_off_.set_name("address-control-off");
  time_control_off_.set_text(kTimeControlOffText);
  time_control_off_.set_name("time-control-off");
  footer_line_.pack_start(footer_text_label_, Gtk::PACK_EXPAND_WIDGET);
  footer_line_.pack_end(time_control_off_, Gtk::PACK_SHRINK);
  footer_line_.pack_end(address_control_off_, Gtk::PACK_SHRINK);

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
  SetAccessibleName(left_speaker_, kSpeakerAccessibleName);
  SetAccessibleName(right_speaker_, kSpeakerAccessibleName);

  page_place_.add(web_view_.widget());
  page_place_.add_overlay(break_panel_);
  page_place_.add_overlay(warning_banner_);
  // The page beneath the banner still takes the child's clicks.
  page_place_.set_overlay_pass_through(warning_banner_, true);
  // In the window, not in the page: no page can show one of its own.
  ask_parent_button_.set_name("ask-parent-button");
  ask_parent_button_.set_halign(Gtk::ALIGN_CENTER);
  ask_parent_button_.set_valign(Gtk::ALIGN_END);
  ask_parent_button_.set_margin_bottom(twips_.ToPixels(150));
  page_place_.add_overlay(ask_parent_button_);
  layout_.Put(page_place_, 150, 150, 9165, 5265);
  layout_.Put(left_speaker_, 150, 5475, 990, 690);
  layout_.Put(power_button_, 1275, 5475, 510, 315);
  layout_.Put(address_box_, 1950, 5475, 5565, 315);
  layout_.Put(remote_control_button_, 7725, 5475, 465, 315);
  layout_.Put(right_speaker_, 8325, 5475, 990, 690);
  layout_.Put(home_button_, 1950, 5850, 1215, 240);
  layout_.Put(back_button_, 3300, 5850, 705, 240);
  layout_.Put(stop_button_, 4125, 5850, 1215, 240);
  layout_.Put(forward_button_, 5475, 5850, 705, 240);
  layout_.Put(favorites_button_, 6300, 5850, 1215, 240);
  // Below the controls, where it stays readable under the web view.
  layout_.Put(footer_line_, 150, 6165, 9165, 210);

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
  favorites_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnFavoritesClicked));
  left_speaker_.signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnSpeakerClicked));
  right_speaker_.signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnSpeakerClicked));

  // The web processes check every request of a page; they follow the
  // parent's switch as the check before each navigation does.
  address_control_.set_on_stopped_changed([this](bool stopped) {
    services_.web_engine.SetAddressControlStopped(stopped);
    ShowStoppedControls();
  });
  services_.web_engine.FollowListOf(address_control_);
  address_control_.set_on_list_status_changed(
      [this] { OnListStatusChanged(); });
  OnListStatusChanged();
  web_view_.signal_before_navigation().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnBeforeNavigation));
  web_view_.signal_address_refused().connect(
      sigc::hide(sigc::mem_fun(*this, &BrowserWindow::RefuseAddress)));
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
  // What the parent's journal hears of the view beside the handlers above:
  // the address the engine committed, and what was refused where.
  ActivityJournal& journal = services_.journal;
  web_view_.signal_page_committed().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnPageCommitted));
  web_view_.signal_address_refused().connect(
      [&journal](const std::string& text) {
        journal.NavigationRefused(text, RefusalReason::kTypedScheme);
      });
  web_view_.signal_refused_while_frozen().connect(
      [&journal](const std::string& address) {
        journal.NavigationRefused(address, RefusalReason::kBlockedTime);
      });
  web_view_.signal_requests_refused().connect(
      [&journal](const std::vector<RefusedRequests>& refused) {
        for (const RefusedRequests& requests : refused) {
          journal.RequestsRefused(requests.host, requests.address,
                                  requests.count);
        }
      });
  remote_control_button_.signal_clicked().connect(
      [this] { access_gate_.Open(); });
  time_control_.signal_verdict().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnTimeVerdict));
  time_control_.signal_message().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnTimeMessage));
  time_control_.signal_break().connect(
      sigc::mem_fun(break_panel_, &BreakPanel::SetText));
  time_control_.signal_banner().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnTimeBanner));
  time_control_.signal_stopped_changed().connect(
      sigc::hide(sigc::mem_fun(*this, &BrowserWindow::ShowStoppedControls)));
  speaker_timer_.signal_tick().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnSpeakerTimer));
  ask_parent_button_.signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnAskParentClicked));
  break_panel_.ask_button().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnAskParentClicked));
  grant_end_timer_.signal_tick().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnGrantEnd));

  show_all_children();
  break_panel_.hide();
  warning_banner_.hide();
  ask_parent_button_.hide();
  // Before the first web process starts, which takes the grants with it.
  LoadGrants();
  GrantsChanged();
  ShowStoppedControls();
  Load();
  // Those that ended while no run was there, now that the run is in the
  // journal.
  TellEndedGrants();
  grant_store_.Watch([this] { OnGrantsSaved(); });
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::Load() {
  CentreAcrossTopOfScreen(*this, twips_, twips_.ToPixels(kClientWidth));
  speaker_phase_ = 1;
  std::string stored =
      services_.settings.ReadSetting(kColorSetting, kColorDefault);
  ShowFooterColor(ParseColorSetting(stored).value_or(kBlack));
  web_view_.Navigate(services_.app_directory.DataPath(kHomePage));
  back_button_.set_sensitive(false);
  forward_button_.set_sensitive(false);
  TellLostRecord(
      AppendStartOfRunRecord(services_.family_files, services_.clock));
  services_.journal.StartRun();
}

void BrowserWindow::TellLostRecord(const SurfLogAppend& append) {
  if (append.written) return;
  std::fprintf(stderr, "pipkin: %s\n", append.lost.c_str());
  lost_records_.Add(append.lost);
}

void BrowserWindow::ShowFooterColor(Color background) {
  footer_background_ = background;
  footer_text_ = FooterTextColorFor(background);
  footer_style_.Set(footer_background_, footer_text_, kPanelFont);
}

bool BrowserWindow::SetFooterColor(Color color) {
  ShowFooterColor(color);
  return services_.settings.WriteSetting(kColorSetting,
                                         ColorSettingText(color));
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
  time_control_.SetTimeControlStopped(true);
  speaker_timer_.SetEnabled(false);
  TellLostRecord(AppendEndOfRunRecord(services_.family_files, services_.clock,
                                      AddressHistory()));
  services_.journal.EndRun();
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
// to go to: a refusal disables the button pressed. During blocked time they
// load nothing and keep their state for when surfing is possible again.
void BrowserWindow::OnBackClicked() {
  if (web_view_.frozen()) return;
  if (web_view_.GoBack()) {
    forward_button_.set_sensitive(true);
  } else {
    back_button_.set_sensitive(false);
  }
}

void BrowserWindow::OnForwardClicked() {
  if (web_view_.frozen()) return;
  if (web_view_.GoForward()) {
    back_button_.set_sensitive(true);
  } else {
    forward_button_.set_sensitive(false);
  }
}

void BrowserWindow::OnStopReloadClicked() {
  if (stop_reload_stops_) {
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

void BrowserWindow::OnFavoritesClicked() {
  if (!favorites_dialog_) {
    favorites_dialog_ = std::make_unique<FavoritesDialog>(
        *this,
        FavoritesDialogServices{services_.family_files, services_.message_boxes,
                                [this](const std::string& address) {
                                  web_view_.Navigate(address);
                                }});
  }
  favorites_dialog_->Propose(current_title_, current_address_);
  favorites_dialog_->RunModal();
  if (favorites_dialog_->closed()) favorites_dialog_.reset();
}

void BrowserWindow::OnSpeakerClicked() {
  AboutBox about(*this, services_.app_directory);
  about.RunModal();
}

void BrowserWindow::SetAddressBoxText(const std::string& text) {
  setting_address_box_ = true;
  address_box_.get_entry()->set_text(text);
  setting_address_box_ = false;
}

void BrowserWindow::OnBeforeNavigation(const NavigationRequest& request) {
  // The dialog is made here, hidden, at the run's first navigation.
  EnsureSettingsDialog();
  switch (CheckNavigation(request.address)) {
    case AddressCheck::kAllowed:
      UpdateHistory(request.address);
      break;
    case AddressCheck::kBlocked:
      RefuseAddress();
      web_view_.Stop();
      services_.journal.NavigationRefused(
          request.address,
          address_bounds_.Reach(request.address) == AddressReach::kOutOfBounds
              ? RefusalReason::kDisk
              : RefusalReason::kBlockList);
      OfferAskParent(request.address);
      break;
    case AddressCheck::kControlStopped:
      // The handling ends here: the address joins no history.
      break;
  }
}

AddressCheck BrowserWindow::CheckNavigation(const std::string& address) {
  return address_control_.CheckAddress(address, address_bounds_.Reach(address),
                                       grant_store_.grants(), NowSeconds());
}

// The time alone for an end today, as the parent reads it at a glance.
std::string BrowserWindow::EndText(int64_t end) const {
  LocalDateTime at = LocalTimeAt(end);
  LocalDateTime now = services_.clock.Now();
  std::string text = GeneralDateText(at);
  if (at.year == now.year && at.month == now.month && at.day == now.day) {
    size_t blank = text.find(' ');
    if (blank != std::string::npos) text.erase(0, blank + 1);
  }
  return text;
}

int64_t BrowserWindow::NowSeconds() const {
  int64_t milliseconds = services_.clock.UnixMilliseconds();
  return milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
}

void BrowserWindow::OfferAskParent(const std::string& address) {
  // The disk is no one's to open from here.
  if (address_bounds_.Reach(address) != AddressReach::kWeb) return;
  refused_address_ = address;
  ShowAskParentButton();
}

void BrowserWindow::ShowAskParentButton() {
  // The break panel asks for time with a button of its own.
  ask_parent_button_.set_visible(!refused_address_.empty() &&
                                 !break_panel_.get_visible());
}

void BrowserWindow::OnAskParentClicked() {
  // On the break panel the question is time; over a refusal, the page.
  bool time_blocked = break_panel_.get_visible();
  std::string address = time_blocked ? std::string() : refused_address_;
  if (!time_blocked && address.empty()) return;
  bool granted = false;
  access_gate_.AskParent([&] {
    AskParentDialog dialog(
        *this, address, SplitAddress(address).host, time_blocked,
        time_blocked && time_control_.BlockedTimeEnd().has_value());
    granted = ApplyChoice(dialog.Run(), address);
  });
  if (!granted) services_.journal.ParentAsked(address, false);
}

bool BrowserWindow::ApplyChoice(const AskParentChoice& choice,
                                const std::string& address) {
  using What = AskParentChoice::What;
  if (choice.what == What::kNothing) return false;
  int64_t now = NowSeconds();
  if (choice.length == AskParentChoice::Length::kAlways) {
    Grant kept = choice.what == What::kSite ? SiteGrant(address, now, now + 1)
                                            : PageGrant(address, now, now + 1);
    // For good is the parent's list: an exception line, saved as Apply
    // saves it, that the parent sees and can remove.
    if (!EnsureSettingsDialog().addresses_tab().AddLine("@@" + kept.target)) {
      return false;
    }
    services_.journal.ParentAsked(address, true);
    services_.journal.GrantGiven(kept, /*for_good=*/true);
    web_view_.Navigate(address);
    return true;
  }
  std::optional<int64_t> end =
      GrantEnd(choice.length, now, time_control_.BlockedTimeEnd());
  if (!end) return false;
  Grant grant;
  switch (choice.what) {
    case What::kPage:
      grant = PageGrant(address, now, *end);
      break;
    case What::kSite:
      grant = SiteGrant(address, now, *end);
      break;
    case What::kTime:
    case What::kNothing:
      grant = Grant{Grant::Kind::kTime, {}, now, *end};
      break;
  }
  services_.journal.ParentAsked(address, true);
  services_.journal.GrantGiven(grant);
  // Saving drops the grants that ended: they are told first.
  TellEndedGrants();
  if (!grant_store_.Add(grant, now)) {
    services_.message_boxes.Show(
        this, MessageKind::kNotice,
        grant_store_.path() +
            " cannot be written: the grant ends with this run of Pipkin.");
  }
  GrantsChanged();
  if (grant.kind == Grant::Kind::kTime) {
    if (!time_control_.time_control_stopped()) time_control_.CheckSchedule();
  } else {
    web_view_.Navigate(address);
  }
  return true;
}

void BrowserWindow::TellEndedGrants() {
  for (const Grant& grant : grant_store_.TakeEnded(NowSeconds())) {
    services_.journal.GrantEnded(grant, /*by_parent=*/false);
  }
}

void BrowserWindow::GrantsChanged() {
  int64_t now = NowSeconds();
  services_.web_engine.SetGrants(GrantsFileText(grant_store_.InForceAt(now)));
  if (std::optional<int64_t> end = NextGrantEnd(grant_store_.grants(), now)) {
    int64_t wait = *end * 1000 - services_.clock.UnixMilliseconds();
    grant_end_timer_.SetInterval(static_cast<unsigned>(
        std::clamp<int64_t>(wait, 1, int64_t{24} * 60 * 60 * 1000)));
    grant_end_timer_.SetEnabled(true);
  } else {
    grant_end_timer_.SetEnabled(false);
  }
  if (settings_dialog_) settings_dialog_->general_tab().ShowGrants();
}

void BrowserWindow::OnGrantEnd() {
  ApplyGrants();
  CutOffIfRefused();
}

void BrowserWindow::ApplyGrants() {
  TellEndedGrants();
  GrantsChanged();
  if (!time_control_.time_control_stopped()) time_control_.CheckSchedule();
}

void BrowserWindow::CutOffIfRefused() {
  // The web processes refuse the page's further requests by themselves;
  // the child is told here, as after any refusal.
  if (!current_address_.empty() &&
      CheckNavigation(current_address_) == AddressCheck::kBlocked) {
    web_view_.Stop();
    RefuseAddress();
    OfferAskParent(current_address_);
  }
}

void BrowserWindow::LoadGrants() {
  grant_store_.Load();
  if (!grant_store_.problem().empty()) {
    std::fprintf(stderr, "pipkin: %s cannot be read: %s\n",
                 grant_store_.path().c_str(), grant_store_.problem().c_str());
  }
}

void BrowserWindow::OnGrantsSaved() {
  // A page refused already, whose refusal a new grant answers, is left to
  // the navigation that loads it again.
  bool shown = !current_address_.empty() &&
               CheckNavigation(current_address_) != AddressCheck::kBlocked;
  // Those the file no longer holds are told before they are forgotten.
  TellEndedGrants();
  LoadGrants();
  ApplyGrants();
  // What ended elsewhere is cut off here as at its own end.
  if (shown) CutOffIfRefused();
}

void BrowserWindow::EndGrant(const Grant& grant) {
  TellEndedGrants();
  services_.journal.GrantEnded(grant, /*by_parent=*/true);
  grant_store_.EndNow(grant, NowSeconds());
  OnGrantEnd();
}

void BrowserWindow::RefuseAddress() { SetAddressBoxText(kBlockedText); }

void BrowserWindow::UpdateHistory(const std::string& address) {
  refused_address_.clear();
  ShowAskParentButton();
  // Equal means the same characters in the same case: nothing normalised.
  std::vector<std::string> history = AddressHistory();
  if (std::find(history.begin(), history.end(), address) == history.end()) {
    address_box_.append(address);
  }
  SetAddressBoxText(address);
}

void BrowserWindow::OnDownloadBegin() {
  stop_button_.SetCaption(kStopCaption);
  stop_reload_stops_ = true;
  ShowFooterText(kReceivingText);
  speaker_timer_.SetEnabled(true);
}

void BrowserWindow::OnDownloadComplete() {
  stop_button_.SetCaption(kReloadCaption);
  stop_reload_stops_ = false;
  ShowFooterText(kReceivedText);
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
  ShowFooterText(text);
}

void BrowserWindow::ShowFooterText(const std::string& text) {
  page_footer_text_ = text;
  footer_text_label_.set_text(list_unreadable_ ? kListUnreadableText : text);
}

void BrowserWindow::OnListStatusChanged() {
  list_unreadable_ =
      address_control_.BlockListStatus().problem == ListProblem::kUnreadable;
  ShowFooterText(page_footer_text_);
}

void BrowserWindow::OnTitleChange(const std::string& title) {
  set_title(title + kCaptionAfterTitle);
  current_title_ = title;
  services_.journal.PageTitleChanged(title);
}

void BrowserWindow::OnNavigationComplete(const std::string& address) {
  back_button_.set_sensitive(true);
  current_address_ = address;
}

void BrowserWindow::OnPageCommitted(const CommittedPage& page) {
  if (page.engine_page) {
    services_.journal.PageLeft(VisitEnd::kReplaced);
  } else {
    services_.journal.PageCommitted(page.address,
                                    address_control_.address_control_stopped());
  }
}

// A page hidden by the time control must not go on playing, running or
// loading behind it, nor speak through the caption. Every load the child
// asks for meanwhile is refused by the frozen view; when surfing is possible
// again the page of that moment loads again and gives its title.
void BrowserWindow::ShowWebView(bool shown) {
  if (shown) {
    web_view_.Thaw();
  } else {
    web_view_.Freeze();
    set_title(kCaption);
    services_.journal.PageLeft(VisitEnd::kHidden);
  }
  web_view_.SetVisible(shown);
  web_view_.SetMuted(!shown);
  address_box_.set_sensitive(shown);
}

void BrowserWindow::OnTimeVerdict(TimeVerdict verdict) {
  // The shutdown stops the time control, which shows the view: no page is
  // to load on the way out.
  if (shutting_down_) return;
  ShowWebView(verdict == TimeVerdict::kShow);
  break_panel_.set_visible(verdict == TimeVerdict::kHide);
  ShowAskParentButton();
}

void BrowserWindow::OnTimeMessage(const std::string& text) {
  services_.message_boxes.Show(this, MessageKind::kPlain, text);
}

void BrowserWindow::OnTimeBanner(const std::optional<TimeBanner>& banner) {
  if (banner) {
    warning_banner_.Show(*banner);
  } else {
    warning_banner_.hide();
  }
}

void BrowserWindow::ShowStoppedControls() {
  address_control_off_.set_visible(address_control_.address_control_stopped());
  time_control_off_.set_visible(time_control_.time_control_stopped());
}

SettingsDialog& BrowserWindow::EnsureSettingsDialog() {
  if (!settings_dialog_) {
    settings_dialog_ = std::make_unique<SettingsDialog>(
        *this,
        SettingsDialogServices{
            services_.app_directory, services_.family_files, services_.settings,
            services_.message_boxes, address_control_, time_control_,
            [this](Color color) { return SetFooterColor(color); },
            surf_log_undo_text_, lost_records_, services_.clock,
            services_.journal,
            GeneralTab::Grants{
                [this] { return grant_store_.InForceAt(NowSeconds()); },
                [this](const Grant& grant) { EndGrant(grant); },
                [this](int64_t end) { return EndText(end); }}});
  }
  return *settings_dialog_;
}

void BrowserWindow::OpenSettingsDialog() { EnsureSettingsDialog().RunModal(); }

}  // namespace pipkin
