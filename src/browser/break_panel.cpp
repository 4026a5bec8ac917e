/*
 * Centres a column of one wrapped text and a button in an event box. The constructor sets up the
 * look once; afterwards SetText changes the words, and the owner shows the panel and connects the
 * button.
 */
#include "browser/break_panel.h"

namespace pipkin {
namespace {

// Dark blue text on a pale sky: nothing like the black of an empty window.
constexpr Color kPanelBackground = 0x00FFE8CC;
// Blue is the high byte: 0x60 blue, 0x20 green, 0x10 red.
constexpr Color kPanelText = 0x00602010;
constexpr char kPanelTextFont[] = "bold 20pt Sans";
constexpr int kPanelMargin = 24;

}  // namespace

BreakPanel::BreakPanel() {
  set_name("break-panel");
  set_can_focus(false);
  style_.Attach(*this);
  style_.Set(kPanelBackground, kPanelText, kPanelTextFont);
  text_.set_name("break-panel-text");
  text_.set_line_wrap(true);
  text_.set_justify(Gtk::JUSTIFY_CENTER);
  text_.set_halign(Gtk::ALIGN_CENTER);
  text_.set_margin_start(kPanelMargin);
  text_.set_margin_end(kPanelMargin);
  ask_button_.set_name("break-ask-parent");
  ask_button_.set_halign(Gtk::ALIGN_CENTER);
  column_.set_valign(Gtk::ALIGN_CENTER);
  column_.pack_start(text_, Gtk::PACK_SHRINK);
  column_.pack_start(ask_button_, Gtk::PACK_SHRINK);
  add(column_);
  // Shows the contents only; the panel's own visibility is left to its owner.
  column_.show_all();
}

void BreakPanel::SetText(const std::string& text) { text_.set_text(text); }

}  // namespace pipkin
