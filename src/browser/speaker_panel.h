#ifndef PIPKIN_BROWSER_SPEAKER_PANEL_H_
#define PIPKIN_BROWSER_SPEAKER_PANEL_H_

#include <gtkmm.h>

#include <string>

#include "ui/push_button_accessibility.h"
#include "ui/widget_style.h"

namespace pipkin {

enum class SpeakerLook { kRest, kAlternate };

// One of the two speakers beside the controls: a speaker-grille picture in
// one of two looks, clickable. Assistive technologies see a push button;
// its name is the owner's to give (SetAccessibleName).
class SpeakerPanel : public PushButtonAccessibility, public Gtk::EventBox {
 public:
  // Both speakers share the two pictures; a missing one leaves the panel
  // plain.
  SpeakerPanel(Glib::RefPtr<Gdk::Pixbuf> rest,
               Glib::RefPtr<Gdk::Pixbuf> alternate);

  void SetLook(SpeakerLook look);
  SpeakerLook look() const { return look_; }

  sigc::signal<void()>& signal_clicked() { return clicked_; }

 protected:
  bool on_button_release_event(GdkEventButton* event) override;
  void ClickedByAssistiveTechnology() override { clicked_.emit(); }

 private:
  Glib::RefPtr<Gdk::Pixbuf> rest_;
  Glib::RefPtr<Gdk::Pixbuf> alternate_;
  Gtk::Image image_;
  WidgetStyle style_;
  SpeakerLook look_ = SpeakerLook::kRest;
  sigc::signal<void()> clicked_;
};

// A picture from a file, or nothing when it cannot be read.
Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const std::string& path);

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_SPEAKER_PANEL_H_
