/*
 * Shows one of two pictures in an event box and emits clicked_ when button 1 is released, without
 * asking for an earlier press. LoadPicture turns a failed read into a null picture, which SetLook
 * accepts.
 */
#include "browser/speaker_panel.h"

#include <utility>

namespace pipkin {

Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const std::string& path) {
  try {
    return Gdk::Pixbuf::create_from_file(path);
  } catch (const Glib::Error&) {
    return {};
  }
}

SpeakerPanel::SpeakerPanel(Glib::RefPtr<Gdk::Pixbuf> rest,
                           Glib::RefPtr<Gdk::Pixbuf> alternate)
    : Glib::ObjectBase("PipkinSpeakerPanel"),
      rest_(std::move(rest)),
      alternate_(std::move(alternate)) {
  add(image_);
  // The panel keeps the desktop's button colour whatever the footer's.
  style_.Attach(*this);
  style_.Set(std::nullopt, std::nullopt, {},
             "background-color: @theme_bg_color;");
  add_events(Gdk::BUTTON_RELEASE_MASK);
  SetLook(SpeakerLook::kRest);
  show_all();
}

void SpeakerPanel::SetLook(SpeakerLook look) {
  look_ = look;
  const Glib::RefPtr<Gdk::Pixbuf>& picture =
      look == SpeakerLook::kRest ? rest_ : alternate_;
  // A null picture leaves the image as it was, but look_ has changed already, so look() tells the
  // look last asked for.
  if (picture) image_.set(picture);
}

bool SpeakerPanel::on_button_release_event(GdkEventButton* event) {
  if (event->button == 1) clicked_.emit();
  return true;
}

}  // namespace pipkin
