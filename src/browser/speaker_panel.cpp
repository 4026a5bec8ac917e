#include "browser/speaker_panel.h"

namespace pipkin {

Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const std::string& path) {
  try {
    return Gdk::Pixbuf::create_from_file(path);
  } catch (const Glib::Error&) {
    return {};
  }
}

SpeakerPanel::SpeakerPanel(const std::string& rest_picture,
                           const std::string& alternate_picture)
    : rest_(LoadPicture(rest_picture)),
      alternate_(LoadPicture(alternate_picture)) {
  add(image_);
  add_events(Gdk::BUTTON_RELEASE_MASK);
  SetLook(SpeakerLook::kRest);
  show_all();
}

void SpeakerPanel::SetLook(SpeakerLook look) {
  look_ = look;
  const Glib::RefPtr<Gdk::Pixbuf>& picture =
      look == SpeakerLook::kRest ? rest_ : alternate_;
  if (picture) image_.set(picture);
}

bool SpeakerPanel::on_button_release_event(GdkEventButton* event) {
  if (event->button == 1) clicked_.emit();
  return true;
}

}  // namespace pipkin
