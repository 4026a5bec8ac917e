/*
 * Joins the web view, the address control, the time control, the grants and the parent's dialogs
 * in one window. An address on its way to the view is judged in CheckNavigation; it then joins the
 * history, or is stopped, journalled and perhaps offered to a parent. What the parent grants for a
 * while goes to the store, and GrantsChanged passes it to the web processes and sets a timer for
 * the next end, when the page shown is judged again. Verdicts of the time control swap the view
 * for the break panel.
 */
#include "browser/browser_window.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "addresscontrol/canonical_address.h"
#include "browser/about_box.h"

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
// The folder whose pages count as the program's own for address_bounds_; kHomePage lies in it.
constexpr char kOwnPages[] = "/html";
constexpr char kColorSetting[] = "color";
constexpr char kColorDefault[] = "&H00000000&";

// The client area, in twips.
constexpr int kClientWidth = 9480;
constexpr int kClientHeight = 6375;

// Milliseconds for one step of the speakers; the alternate look and the rest look together take
// 400.
constexpr unsigned kSpeakerInterval = 200;

}  // namespace

// Members are built in the order the class declares them, not the order written here: services_
// comes first because the others read it, and web_view_ comes before controls_, which takes its
// widget. A lambda given to time_control_ reads access_gate_, which is built later, so it must not
// be called until that member exists.
BrowserWindow::BrowserWindow(BrowserWindowServices services)
    : services_(std::move(services)),
      twips_(Twips::ForScreen(get_screen())),
      web_view_(services_.web_engine),
      controls_(twips_, services_.app_directory, web_view_.widget()),
      address_control_(services_.family_files),
      grant_store_(services_.family_files),
      time_control_(TimeControlServices{
          services_.family_files, services_.clock,
          [this] { return access_gate_.is_open(); },
          [this](int64_t now) {
            // Reads the store at the moment of asking, so that a grant added or ended counts at
            // the next check without being handed over.
            return TimeGrantedUntil(grant_store_.grants(), now);
          }}),
      access_gate_(AccessGateServices{
          services_.settings, services_.message_boxes, services_.clock, *this,
          [this](std::function<void()> closed) {
            EnsureSettingsDialog().ShowModal(std::move(closed));
          },
          services_.journal}),
      run_records_(services_.family_files, services_.clock, services_.journal),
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

  add(controls_);
  // Must come before ConnectParentalControls, whose OnListStatusChanged writes the kept
  // page_footer_text_ again; with none kept by then, the footer would be blank.
  ShowFooterText(kFooterStartText);
  SetAddressBoxText(kAddressBoxStartText);

  // The handlers are in place before Load asks for the home page, so that the first navigation is
  // checked and recorded like the later ones.
  ConnectControls();
  ConnectWebView();
  ConnectParentalControls();

  controls_.ShowControls();
  // Before the first web process starts, which takes the grants with it.
  LoadGrants();
  // Gives the loaded grants to the web engine and sets the timer for the first of their ends. The
  // settings dialog does not exist yet, so no tab is refreshed.
  GrantsChanged();
  ShowStoppedControls();
  Load();
  // Those that ended while no run was there, now that the run is in the
  // journal.
  TellEndedGrants();
  grant_store_.Watch([this] { OnGrantsSaved(); });
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::ConnectControls() {
  controls_.power_button().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnPowerButtonClicked));
  controls_.home_button().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnHomeClicked));
  controls_.back_button().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnBackClicked));
  controls_.forward_button().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnForwardClicked));
  controls_.stop_button().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnStopReloadClicked));
  controls_.address_box().signal_changed().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnAddressBoxChanged));
  controls_.address_box().get_entry()->signal_activate().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnAddressBoxActivated));
  controls_.favorites_button().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnFavoritesClicked));
  controls_.left_speaker().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnSpeakerClicked));
  controls_.right_speaker().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnSpeakerClicked));

  controls_.remote_control_button().signal_clicked().connect(
      [this] { access_gate_.Open(); });
  controls_.ask_parent_button().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnAskParentClicked));
  controls_.break_panel().ask_button().signal_clicked().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnAskParentClicked));
}

void BrowserWindow::ConnectWebView() {
  web_view_.signal_before_navigation().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnBeforeNavigation));
  // The signal carries the refused text, which RefuseAddress does not take; sigc::hide drops it.
  // The same signal is connected again below, where the journal does use the text.
  web_view_.signal_address_refused().connect(
      sigc::hide(sigc::mem_fun(*this, &BrowserWindow::RefuseAddress)));
  web_view_.signal_download_begin().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnDownloadBegin));
  web_view_.signal_download_complete().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnDownloadComplete));
  speaker_timer_.signal_tick().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnSpeakerTimer));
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
  // The capture binds to the journal object itself, not to the local name, so it holds after this
  // method returns, for as long as the journal lives.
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
}

void BrowserWindow::ConnectParentalControls() {
  // The web processes check every request of a page; they follow the
  // parent's switch as the check before each navigation does.
  address_control_.set_on_stopped_changed([this](bool stopped) {
    services_.web_engine.SetAddressControlStopped(stopped);
    ShowStoppedControls();
  });
  services_.web_engine.FollowListOf(address_control_);
  address_control_.set_on_list_status_changed(
      [this] { OnListStatusChanged(); });
  // The callback above serves later changes; the state the list is in already is read here by
  // hand.
  OnListStatusChanged();
  time_control_.signal_verdict().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnTimeVerdict));
  time_control_.signal_message().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnTimeMessage));
  time_control_.signal_break().connect(
      sigc::mem_fun(controls_.break_panel(), &BreakPanel::SetText));
  time_control_.signal_banner().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnTimeBanner));
  time_control_.signal_stopped_changed().connect(
      sigc::hide(sigc::mem_fun(*this, &BrowserWindow::ShowStoppedControls)));
  grant_end_timer_.signal_tick().connect(
      sigc::mem_fun(*this, &BrowserWindow::OnGrantEnd));
}

void BrowserWindow::Load() {
  CentreAcrossTopOfScreen(*this, twips_, twips_.ToPixels(kClientWidth));
  speaker_phase_ = 1;
  // A stored text that does not parse as a colour gives black, so that a damaged setting still
  // leaves the footer with a colour.
  std::string stored =
      services_.settings.ReadSetting(kColorSetting, kColorDefault);
  ShowFooterColor(ParseColorSetting(stored).value_or(kBlack));
  web_view_.Navigate(services_.app_directory.DataPath(kHomePage));
  // Nothing has been visited yet. OnNavigationComplete enables Back, and a successful step back
  // enables Forward.
  controls_.back_button().set_sensitive(false);
  controls_.forward_button().set_sensitive(false);
  run_records_.StartRun();
}

void BrowserWindow::ShowFooterColor(Color background) {
  footer_background_ = background;
  footer_text_ = FooterTextColorFor(background);
  controls_.SetFooterColors(footer_background_, footer_text_);
}

bool BrowserWindow::SetFooterColor(Color color) {
  ShowFooterColor(color);
  return services_.settings.WriteSetting(kColorSetting,
                                         ColorSettingText(color));
}

std::vector<std::string> BrowserWindow::AddressHistory() const {
  return history_.entries();
}

void BrowserWindow::OnPowerButtonClicked() {
  services_.message_boxes.Open(this, MessageKind::kQuestion, kQuitQuestion,
                               [this](MessageAnswer answer) {
                                 if (answer == MessageAnswer::kYes) Shutdown();
                               });
}

void BrowserWindow::Shutdown() {
  // The power button and the closing of the window both lead here, and the flag lets the
  // end-of-run record be written once. It is set before the time control is stopped, because
  // stopping it brings a verdict to show the view, which OnTimeVerdict must already ignore.
  if (shutting_down_) return;
  shutting_down_ = true;
  time_control_.SetTimeControlStopped(true);
  speaker_timer_.SetEnabled(false);
  run_records_.EndRun(AddressHistory());
  if (services_.end_program) services_.end_program();
}

bool BrowserWindow::on_delete_event(GdkEventAny*) {
  Shutdown();
  // False lets GTK go on with the closing; true would keep the window open.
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
    // A step back leaves a page ahead, so Forward has somewhere to go again.
    controls_.forward_button().set_sensitive(true);
  } else {
    controls_.back_button().set_sensitive(false);
  }
}

void BrowserWindow::OnForwardClicked() {
  if (web_view_.frozen()) return;
  if (web_view_.GoForward()) {
    controls_.back_button().set_sensitive(true);
  } else {
    controls_.forward_button().set_sensitive(false);
  }
}

void BrowserWindow::OnStopReloadClicked() {
  // OnDownloadBegin and OnDownloadComplete change this flag together with the button's caption.
  // Changing one without the other would make the press do something else than the caption says.
  if (stop_reload_stops_) {
    web_view_.Stop();
  } else {
    web_view_.Refresh();
  }
}

void BrowserWindow::OnAddressBoxChanged() {
  // Typing changes the text too; only a choice from the list navigates.
  if (setting_address_box_ ||
      controls_.address_box().get_active_row_number() < 0)
    return;
  // Text that gives no address is ignored, as for Enter.
  web_view_.Navigate(controls_.address_box().get_entry_text());
}

void BrowserWindow::OnAddressBoxActivated() {
  web_view_.Navigate(controls_.address_box().get_entry_text());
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
  // The dialog may be left over from an earlier press, so the present title and address are
  // proposed anew at each showing.
  favorites_dialog_->Propose(current_title_, current_address_);
  favorites_dialog_->ShowModal([this] {
    // A dialog that was only hidden is kept for the next press; one that reports itself closed is
    // discarded, and the next press makes another.
    if (favorites_dialog_->closed()) DiscardLater(favorites_dialog_);
  });
}

void BrowserWindow::OnSpeakerClicked() {
  ShowOwnModal(std::make_unique<AboutBox>(*this, services_.app_directory),
               nullptr);
}

void BrowserWindow::SetAddressBoxText(const std::string& text) {
  // Setting the text emits the box's changed signal before set_text returns. The flag makes
  // OnAddressBoxChanged pass over it, so that showing an address is not taken for a choice from
  // the list.
  setting_address_box_ = true;
  controls_.address_box().get_entry()->set_text(text);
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
      // The journal's reason follows from the reach alone: an address out of bounds is put down to
      // the disk, any other blocked one to the block list.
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
  // A new navigation, the end of a grant and a saved file of grants are all judged through this
  // one call, so that they weigh the list, the bounds and the grants alike.
  return address_control_.CheckAddress(address, address_bounds_.Reach(address),
                                       grant_store_.grants(), NowSeconds());
}

// The time alone for an end today, as the parent reads it at a glance.
std::string BrowserWindow::EndText(int64_t end) const {
  LocalDateTime at = LocalTimeAt(end);
  LocalDateTime now = services_.clock.Now();
  std::string text = GeneralDateText(at);
  // An end on another day keeps its date. For one today, the text is cut up to and including its
  // first blank, which leaves what follows the date; a text without a blank stays whole.
  if (at.year == now.year && at.month == now.month && at.day == now.day) {
    size_t blank = text.find(' ');
    if (blank != std::string::npos) text.erase(0, blank + 1);
  }
  return text;
}

int64_t BrowserWindow::NowSeconds() const {
  int64_t milliseconds = services_.clock.UnixMilliseconds();
  // Rounds down, where the division alone rounds towards zero: 1999 ms gives 1, and -1 ms gives 0
  // - 1 = -1. The whole seconds -2000 ms stay -2, as their remainder is 0.
  return milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
}

void BrowserWindow::OfferAskParent(const std::string& address) {
  // The disk is no one's to open from here.
  if (address_bounds_.Reach(address) != AddressReach::kWeb) return;
  // Stays set until UpdateHistory takes in an allowed address, or a later refusal replaces it.
  refused_address_ = address;
  ShowAskParentButton();
}

void BrowserWindow::ShowAskParentButton() {
  // The break panel asks for time with a button of its own.
  controls_.ask_parent_button().set_visible(
      !refused_address_.empty() && !controls_.break_panel().get_visible());
}

void BrowserWindow::OnAskParentClicked() {
  // On the break panel the question is time; over a refusal, the page.
  bool time_blocked = controls_.break_panel().get_visible();
  // Copied now, because another navigation may clear or replace refused_address_ while the parent
  // is being asked. For a question of time it is empty, and the journal is given it empty.
  std::string address = time_blocked ? std::string() : refused_address_;
  if (!time_blocked && address.empty()) return;
  // What came of it, told once the gate has closed: refused unless the
  // parent granted something.
  auto granted = std::make_shared<bool>(false);
  // The first callback shows the dialog and calls done once the choice is applied; the second
  // reports a refusal to the journal. They share the result through a pointer, as both may run
  // after this method has returned. A question that was granted is journalled by ApplyChoice
  // instead, so that it is told once.
  access_gate_.AskParent(
      [this, address, time_blocked, granted](std::function<void()> done) {
        ask_parent_dialog_ = std::make_unique<AskParentDialog>(
            *this, address, SplitAddress(address).host, time_blocked,
            time_blocked && time_control_.BlockedTimeEnd().has_value());
        ask_parent_dialog_->ShowModal([this, address, granted, done] {
          // The choice is copied out first, since the dialog that holds it is then given up.
          AskParentChoice choice = ask_parent_dialog_->choice();
          DiscardLater(ask_parent_dialog_);
          *granted = ApplyChoice(choice, address);
          done();
        });
      },
      [this, address, granted] {
        if (!*granted) services_.journal.ParentAsked(address, false);
      });
}

bool BrowserWindow::ApplyChoice(const AskParentChoice& choice,
                                const std::string& address) {
  using What = AskParentChoice::What;
  if (choice.what == What::kNothing) return false;
  int64_t now = NowSeconds();
  if (choice.length == AskParentChoice::Length::kAlways) {
    // The span of one second only serves to build a Grant, whose target makes the list's line and
    // which the journal is told of. It is not put into grant_store_: the list alone keeps the
    // exception.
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
  // Where the chosen length gives no end, nothing is granted, and the caller's callback journals
  // the question as refused.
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
    // Nothing has returned above already and stands here only to complete the switch. A grant of
    // time is tied to no page or site.
    case What::kNothing:
      grant = Grant{Grant::Kind::kTime, {}, now, *end};
      break;
  }
  services_.journal.ParentAsked(address, true);
  services_.journal.GrantGiven(grant);
  // Saving drops the grants that ended: they are told first.
  TellEndedGrants();
  if (!grant_store_.Add(grant, now)) {
    // The grant holds meanwhile: nothing waits on the notice.
    services_.message_boxes.Open(
        this, MessageKind::kNotice,
        grant_store_.path() +
            " cannot be written: the grant ends with this run of Pipkin.",
        nullptr);
  }
  // Comes before the navigation below, so that the web engine has been given the grant when the
  // page is asked for again.
  GrantsChanged();
  if (grant.kind == Grant::Kind::kTime) {
    // Has the schedule judged at once, so that the child need not wait for a later check to get
    // the view back.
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
    // An end at second 1000, seen at 998500 ms, gives a wait of 1500 ms.
    int64_t wait = *end * 1000 - services_.clock.UnixMilliseconds();
    // The lower bound matters because a Timer with interval 0 does not run, and a negative wait
    // would turn into a huge unsigned one. The upper bound is a day, 86400000 ms, which fits an
    // unsigned; for an end further off, the tick comes early, finds the grant still in force and
    // sets the timer again through OnGrantEnd.
    grant_end_timer_.SetInterval(static_cast<unsigned>(
        std::clamp<int64_t>(wait, 1, int64_t{24} * 60 * 60 * 1000)));
    grant_end_timer_.SetEnabled(true);
  } else {
    grant_end_timer_.SetEnabled(false);
  }
  if (settings_dialog_) settings_dialog_->general_tab().ShowGrants();
}

void BrowserWindow::OnGrantEnd() {
  // The web engine and the time control are brought up to date before the page shown is judged and
  // the child is told.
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
  // Replaces the grants by which the page was judged above. A check made only after this could not
  // tell a page that has just lost its grant from one refused before.
  LoadGrants();
  ApplyGrants();
  // What ended elsewhere is cut off here as at its own end.
  if (shown) CutOffIfRefused();
}

void BrowserWindow::EndGrant(const Grant& grant) {
  // Grants that ran out by themselves are told first, as such; the one given here is then told as
  // ended by the parent. OnGrantEnd does the rest, just as when the timer ticks.
  TellEndedGrants();
  services_.journal.GrantEnded(grant, /*by_parent=*/true);
  grant_store_.EndNow(grant, NowSeconds());
  OnGrantEnd();
}

void BrowserWindow::RefuseAddress() { SetAddressBoxText(kBlockedText); }

void BrowserWindow::UpdateHistory(const std::string& address) {
  // An allowed address settles the refusal before it: with nothing refused, the button goes.
  refused_address_.clear();
  ShowAskParentButton();
  // Add's answer decides whether the box gets a new entry, which keeps its list in step with
  // history_.
  if (history_.Add(address)) controls_.address_box().append(address);
  SetAddressBoxText(address);
}

void BrowserWindow::OnDownloadBegin() {
  controls_.stop_button().SetCaption(kStopCaption);
  stop_reload_stops_ = true;
  ShowFooterText(kReceivingText);
  speaker_timer_.SetEnabled(true);
}

void BrowserWindow::OnDownloadComplete() {
  controls_.stop_button().SetCaption(kReloadCaption);
  stop_reload_stops_ = false;
  ShowFooterText(kReceivedText);
  // The timer may stop while the alternate look is showing, so the rest look is set after it.
  speaker_timer_.SetEnabled(false);
  controls_.SetSpeakerLook(SpeakerLook::kRest);
}

// The phase goes on from where the last download left it.
void BrowserWindow::OnSpeakerTimer() {
  SpeakerLook look =
      speaker_phase_ == 1 ? SpeakerLook::kAlternate : SpeakerLook::kRest;
  // Phase 1 shows the alternate look and becomes 0; phase 0 shows the rest look and becomes 1.
  // After a download of three steps the phase is 0, so the next one starts with the rest look.
  controls_.SetSpeakerLook(look);
  speaker_phase_ = speaker_phase_ == 1 ? 0 : 1;
}

void BrowserWindow::OnStatusTextChange(const std::string& text) {
  ShowFooterText(text);
}

void BrowserWindow::ShowFooterText(const std::string& text) {
  // Kept even while the warning about the list covers it, so that OnListStatusChanged can bring
  // back the latest text once the list can be read.
  page_footer_text_ = text;
  controls_.SetFooterText(list_unreadable_ ? kListUnreadableText : text);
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
  // Enabled without asking whether there is a page to go back to: if there is none, OnBackClicked
  // finds out from the view and disables the button.
  controls_.back_button().set_sensitive(true);
  current_address_ = address;
}

void BrowserWindow::OnPageCommitted(const CommittedPage& page) {
  // For an engine page the journal hears only that the page before it was replaced. Any other page
  // is recorded, along with whether the address control was off at that moment.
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
  controls_.address_box().set_sensitive(shown);
}

void BrowserWindow::OnTimeVerdict(TimeVerdict verdict) {
  // The shutdown stops the time control, which shows the view: no page is
  // to load on the way out.
  if (shutting_down_) return;
  ShowWebView(verdict == TimeVerdict::kShow);
  // Must be set before ShowAskParentButton, which reads the panel's visibility to keep its button
  // off while the panel has one of its own.
  controls_.break_panel().set_visible(verdict == TimeVerdict::kHide);
  ShowAskParentButton();
}

void BrowserWindow::OnTimeMessage(const std::string& text) {
  // A message that comes while another stands open is dropped, not kept for later.
  if (*time_notice_open_) return;
  *time_notice_open_ = true;
  services_.message_boxes.Open(
      this, MessageKind::kPlain, text,
      [open = time_notice_open_](MessageAnswer) { *open = false; });
}

void BrowserWindow::OnTimeBanner(const std::optional<TimeBanner>& banner) {
  // An empty banner takes down the one on show.
  if (banner) {
    controls_.warning_banner().Show(*banner);
  } else {
    controls_.warning_banner().hide();
  }
}

void BrowserWindow::ShowStoppedControls() {
  controls_.ShowStoppedControls(address_control_.address_control_stopped(),
                                time_control_.time_control_stopped());
}

SettingsDialog& BrowserWindow::EnsureSettingsDialog() {
  if (!settings_dialog_) {
    // Made once and then kept, so references to it stay good for the window's life. It is handed
    // the window's own controls and records, which the class declares before settings_dialog_, so
    // that the dialog is destroyed ahead of them; a member it uses must keep that place.
    settings_dialog_ = std::make_unique<SettingsDialog>(
        *this,
        SettingsDialogServices{
            services_.app_directory, services_.family_files, services_.settings,
            services_.message_boxes, address_control_, time_control_,
            [this](Color color) { return SetFooterColor(color); },
            surf_log_undo_text_, run_records_.lost_records(), services_.clock,
            services_.journal,
            GeneralTab::Grants{
                [this] { return grant_store_.InForceAt(NowSeconds()); },
                [this](const Grant& grant) { EndGrant(grant); },
                [this](int64_t end) { return EndText(end); }}});
  }
  return *settings_dialog_;
}

}  // namespace pipkin
