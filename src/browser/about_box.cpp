/*
 * Builds a dialog of fixed layout. The constructor does all the work: it loads the picture, fills
 * the labels and puts the widgets at positions given in twips. After that the box only waits for
 * its button, which hides it.
 */
#include "browser/about_box.h"

#include <string>

#include "base/version.h"
#include "browser/speaker_panel.h"

namespace pipkin {
namespace {

constexpr char kCaption[] = " About Moravik Pipkin";
constexpr int kClientWidth = 4335;
constexpr int kClientHeight = 4755;
// The frame's corner, from which the warning label's place is reckoned too, so that both move
// together.
constexpr int kWarningFrameLeft = 150;
constexpr int kWarningFrameTop = 2400;

constexpr char kRightsText[] = "Copyright \u00A9 2026 Moravik";
constexpr char kEmailText[] = "email: pipkin@example.org";
constexpr char kWebText[] = "web site: www.example.org/pipkin";
constexpr char kWarningText[] =
    "This program is protected by copyright law. Reproducing or "
    "distributing it, or any part of it, without the written permission "
    "of Moravik is forbidden.";

}  // namespace

AboutBox::AboutBox(Gtk::Window& parent, const AppDirectory& app)
    : ToolDialog(parent, kCaption, kClientWidth, kClientHeight, kPanelFont),
      warning_frame_("Warning:"),
      ok_button_("O K") {
  picture_frame_.set_name("picture-panel");
  picture_.set_name("program-icon");
  version_label_.set_name("version-label");
  rights_label_.set_name("rights-label");
  email_label_.set_name("email-label");
  web_label_.set_name("web-label");
  warning_frame_.set_name("warning-frame");
  warning_label_.set_name("warning-label");
  ok_button_.set_name("ok-button");

  // Without a picture the frame stays empty and the box opens all the same.
  if (auto icon = LoadPicture(app.DataPath("\\images\\pipkin.png"))) {
    picture_.set(icon);
  }
  picture_frame_.set_shadow_type(Gtk::SHADOW_IN);
  picture_frame_.add(picture_);
  picture_.show();
  SetUpLabel(version_label_,
             (std::string("Pipkin - Version ") + PipkinVersion()).c_str());
  SetUpLabel(rights_label_, kRightsText);
  SetUpLabel(email_label_, kEmailText);
  SetUpLabel(web_label_, kWebText);
  SetUpLabel(warning_label_, kWarningText);
  warning_label_.set_line_wrap(true);
  // Keeps the label's natural width small, so that the long sentence wraps within its place.
  warning_label_.set_max_width_chars(1);

  TwipsLayout& layout = this->layout();
  layout.Put(picture_frame_, 150, 150, 1125, 1095);
  layout.Put(version_label_, 1350, 150, 2820, 165);
  layout.Put(rights_label_, 1350, 375, 2730, 225);
  layout.Put(email_label_, 1350, 825, 2715, 195);
  layout.Put(web_label_, 1350, 1050, 2685, 195);
  layout.Put(warning_frame_, kWarningFrameLeft, kWarningFrameTop, 3990, 1590);
  // The label lies over the frame and is not its child. It starts at 150 + 225 = 375 and 2400 +
  // 300 = 2700 and ends at 3915 both ways, within the frame's 4140 and 3990.
  layout.Put(warning_label_, kWarningFrameLeft + 225, kWarningFrameTop + 300,
             3540, 1215);
  layout.Put(ok_button_, 3225, 4200, 915, 315);

  ok_button_.signal_clicked().connect(sigc::mem_fun(*this, &AboutBox::hide));
  ok_button_.grab_focus();
}

}  // namespace pipkin
