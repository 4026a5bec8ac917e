#ifndef PIPKIN_BROWSER_BROWSER_WINDOW_H_
#define PIPKIN_BROWSER_BROWSER_WINDOW_H_

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addresscontrol/address_bounds.h"
#include "addresscontrol/address_control.h"
#include "addresscontrol/grant_store.h"
#include "base/timer.h"
#include "browser/browser_window_layout.h"
#include "browser/favorites_dialog.h"
#include "browser/run_records.h"
#include "browser/visited_addresses.h"
#include "parental/access_gate.h"
#include "parental/ask_parent_dialog.h"
#include "parental/settings_dialog.h"
#include "storage/app_directory.h"
#include "storage/family_store.h"
#include "storage/settings_store.h"
#include "surflog/activity_journal.h"
#include "surflog/lost_records.h"
#include "surflog/surf_log_undo_text.h"
#include "timecontrol/clock.h"
#include "timecontrol/time_control.h"
#include "ui/colors.h"
#include "ui/message_boxes.h"
#include "ui/placement.h"
#include "webview/web_engine.h"
#include "webview/web_view.h"

namespace pipkin {

// What the browser window needs from the program around it.
struct BrowserWindowServices {
  // The program's own files: its pages and pictures.
  AppDirectory app_directory;
  // The family's files, the settings among them (`settings` reads them).
  FamilyStore& family_files;
  SettingsStore& settings;
  MessageBoxes& message_boxes;
  WebEngine& web_engine;
  const Clock& clock;
  // Ends the program at once, whatever other windows exist.
  std::function<void()> end_program;
  // The parent's record of the run: what was shown, refused and switched.
  ActivityJournal& journal;
};

// The child's window: the web view with a strip of large, plain controls
// below it and a footer whose colours the parent chooses. Closing it ends
// the program.
class BrowserWindow : public Gtk::Window {
 public:
  explicit BrowserWindow(BrowserWindowServices services);
  ~BrowserWindow() override;

  WebView& web_view() { return web_view_; }

  // Sets the footer background, stores it in "color" and applies the text
  // colour rule. False when the colour could not be stored: it then holds
  // for this run only.
  bool SetFooterColor(Color color);
  Color footer_color() const { return footer_background_; }
  Color footer_text_color() const { return footer_text_; }

  // The addresses listed in the address box, in their order.
  std::vector<std::string> AddressHistory() const;
  // The title of the last title change and the address of the last
  // navigation complete; empty at start.
  const std::string& current_page_title() const { return current_title_; }
  const std::string& current_page_address() const { return current_address_; }

  AddressControl& address_control() { return address_control_; }
  TimeControl& time_control() { return time_control_; }
  // Null until the run's first navigation check or the first opening.
  SettingsDialog* settings_dialog() { return settings_dialog_.get(); }
  AccessGate& access_gate() { return access_gate_; }
  GrantStore& grant_store() { return grant_store_; }
  // Shown over a page the list refused, and on the break panel.
  Gtk::Button& ask_parent_button() { return controls_.ask_parent_button(); }
  // Set for the next end of a grant, its interval the wait from when it
  // was set; at its tick, OnGrantEnd.
  const Timer& grant_end_timer() const { return grant_end_timer_; }
  // A grant ended, or the file of grants was saved (by this run or
  // another): what no grant shows any more is cut off on the second.
  void OnGrantEnd();
  // 1: the speakers' next step shows the alternate look; 0: the rest look.
  int speaker_phase() const { return speaker_phase_; }

  LostRecords& lost_records() { return run_records_.lost_records(); }

  // Writes the end-of-run record and ends the program. Runs once; the close
  // is never refused.
  void Shutdown();

 protected:
  bool on_delete_event(GdkEventAny* event) override;

 private:
  // What the child's presses do.
  void ConnectControls();
  // What the window shows of the view's navigation and loading, and what
  // the journal hears of it.
  void ConnectWebView();
  // What the address and time controls and the grants change in the window.
  void ConnectParentalControls();
  void Load();
  // The background and the text colour its rule gives.
  void ShowFooterColor(Color background);
  void OnPowerButtonClicked();
  void OnHomeClicked();
  void OnBackClicked();
  void OnForwardClicked();
  void OnStopReloadClicked();
  void OnAddressBoxChanged();
  void OnAddressBoxActivated();
  void OnFavoritesClicked();
  void OnSpeakerClicked();

  void OnBeforeNavigation(const NavigationRequest& request);
  void OnPageCommitted(const CommittedPage& page);
  AddressCheck CheckNavigation(const std::string& address);
  void RefuseAddress();
  // "Ask a parent" over the refusal of `address`, a page of the web.
  void OfferAskParent(const std::string& address);
  void OnAskParentClicked();
  // Over a refusal the break panel does not cover.
  void ShowAskParentButton();
  // True when the parent granted something.
  bool ApplyChoice(const AskParentChoice& choice, const std::string& address);
  // Tells the journal of the grants that ended by themselves.
  void TellEndedGrants();
  // Reads the file of grants, saying on standard error when it cannot.
  void LoadGrants();
  // Another run, or this one, saved the file of grants.
  void OnGrantsSaved();
  // Tells the journal, the web processes and the time control of the
  // grants in force now.
  void ApplyGrants();
  // The page shown is refused now: stopped, and the child told.
  void CutOffIfRefused();
  // Tells the web processes, the General tab and the timer of the grants'
  // ends what is in force now.
  void GrantsChanged();
  void EndGrant(const Grant& grant);
  int64_t NowSeconds() const;
  std::string EndText(int64_t end) const;
  // The address joins the history, listed in the address box.
  void UpdateHistory(const std::string& address);
  void SetAddressBoxText(const std::string& text);
  void OnDownloadBegin();
  void OnDownloadComplete();
  void OnStatusTextChange(const std::string& text);
  // The footer's text, as the page's loading gives it.
  void ShowFooterText(const std::string& text);
  void OnListStatusChanged();
  void OnTitleChange(const std::string& title);
  void OnNavigationComplete(const std::string& address);

  void ShowWebView(bool shown);
  void OnTimeVerdict(TimeVerdict verdict);
  void OnTimeMessage(const std::string& text);
  void OnTimeBanner(const std::optional<TimeBanner>& banner);
  // Says in the footer which control the parent has switched off.
  void ShowStoppedControls();
  SettingsDialog& EnsureSettingsDialog();
  void OnSpeakerTimer();

  BrowserWindowServices services_;
  Twips twips_;

  WebView web_view_;
  BrowserWindowLayout controls_;
  // The address whose refusal the "Ask a parent" button stands over; empty
  // while none.
  std::string refused_address_;

  AddressControl address_control_;
  GrantStore grant_store_;
  TimeControl time_control_;
  AccessGate access_gate_;
  // The run's, so that it outlives any settings dialog.
  SurfLogUndoText surf_log_undo_text_;
  RunRecords run_records_;
  std::unique_ptr<SettingsDialog> settings_dialog_;
  // The program's own pages, and the rest of the disk that no list opens.
  AddressBounds address_bounds_;

  Color footer_background_ = kBlack;
  Color footer_text_ = kWhite;
  // What the pages' loading last put in the footer; while the block list
  // cannot be read, the footer says that instead, since every address but
  // the program's own is refused for it.
  std::string page_footer_text_;
  bool list_unreadable_ = false;
  int speaker_phase_ = 1;
  std::string current_title_;
  std::string current_address_;
  // The run's, in the address box's list too.
  VisitedAddresses history_;
  // Set while the program itself writes the address box's text, which is
  // no choice of an entry.
  bool setting_address_box_ = false;
  bool shutting_down_ = false;
  // From a time notice's opening until the child closes it: the checks of
  // the minutes meanwhile stack no other notice over it. Shared with the
  // box, whose answer may come when the window is gone.
  std::shared_ptr<bool> time_notice_open_ = std::make_shared<bool>(false);
  // What the Stop/Reload button does: stop while a page is coming in.
  bool stop_reload_stops_ = true;

  Timer speaker_timer_;
  // Set for the next end of a grant.
  Timer grant_end_timer_;

  // Made at the first Favorites press and kept, hidden, until its own close
  // button discards it.
  std::unique_ptr<FavoritesDialog> favorites_dialog_;
  // Made anew for each showing.
  std::unique_ptr<AskParentDialog> ask_parent_dialog_;
};

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_BROWSER_WINDOW_H_
