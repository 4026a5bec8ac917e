#ifndef PIPKIN_BROWSER_SPEAKER_PANEL_H_
#define PIPKIN_BROWSER_SPEAKER_PANEL_H_

#include <gtkmm.h>

#include <string>

namespace pipkin {

enum class SpeakerLook { kRest, kAlternate };

// One of the two speakers beside the controls: a speaker-grille picture in
// one of two looks, clickable.
class SpeakerPanel : public Gtk::EventBox {
 public:
  // The two looks are loaded from the given picture files; a missing
  // picture leaves the panel plain.
  SpeakerPanel(const std::string& rest_picture,
               const std::string& alternate_picture);

  void SetLook(SpeakerLook look);
  SpeakerLook look() const { return look_; }

  sigc::signal<void()>& signal_clicked() { return clicked_; }

 protected:
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  Glib::RefPtr<Gdk::Pixbuf> rest_;
  Glib::RefPtr<Gdk::Pixbuf> alternate_;
  Gtk::Image image_;
  SpeakerLook look_ = SpeakerLook::kRest;
  sigc::signal<void()> clicked_;
};

// A picture from a file, or nothing when it cannot be read.
Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const std::string& path);

}  // namespace pipkin

#endif  // PIPKIN_BROWSER_SPEAKER_PANEL_H_
