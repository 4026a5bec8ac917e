#ifndef PIPKIN_PARENTAL_SETTINGS_PAGE_H_
#define PIPKIN_PARENTAL_SETTINGS_PAGE_H_

#include <gtkmm.h>

#include <functional>

namespace pipkin {

// Every page's size in twips, that of the tab strip's page area.
inline constexpr int kSettingsPageWidth = 4950;
inline constexpr int kSettingsPageHeight = 4440;

// One page of the settings dialog's tab strip. The dialog owns its pages,
// shows the page of the current tab and tells a page when it is entered;
// everything else a page does stays inside the page, so a page can be added
// without touching the others.
class SettingsPage {
 public:
  virtual ~SettingsPage() = default;

  // The page's contents, kSettingsPageWidth x kSettingsPageHeight twips,
  // placed by the dialog.
  virtual Gtk::Widget& widget() = 0;

  // The page's loading step at the dialog's creation. The dialog runs them
  // in its own order (block list, surf log, schedule), once a run.
  virtual void Load() {}

  // The dialog is being shown: what the page left for later to read is
  // needed now.
  virtual void DialogShown() {}

  // The tab strip has just switched to this page and shown it.
  virtual void Entered() {}

  // The parent is closing the dialog, by OK or its close button; it is
  // still shown. What the page holds unsaved is still in the parent's mind.
  // The dialog hides once `closed` has run: a page may ask first.
  virtual void DialogClosing(std::function<void()> closed) { closed(); }
};

}  // namespace pipkin

#endif  // PIPKIN_PARENTAL_SETTINGS_PAGE_H_
