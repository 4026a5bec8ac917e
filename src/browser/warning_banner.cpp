#include "browser/warning_banner.h"

#include <string>

namespace pipkin {
namespace {

// Black on yellow, as a sign that asks to be read.
constexpr Color kBannerBackground = kYellow;
constexpr Color kBannerText = kBlack;
constexpr char kBannerFont[] = "bold 14pt Sans";
constexpr char kCountdownFont[] = "bold 32pt Sans";
// Around the texts, in pixels: the strip's own padding would not be drawn.
constexpr int kTextMarginX = 12;
constexpr int kTextMarginY = 4;

}  // namespace

WarningBanner::WarningBanner() {
  set_name("time-banner");
  set_can_focus(false);
  set_halign(Gtk::ALIGN_FILL);
  set_valign(Gtk::ALIGN_END);
  style_.Attach(*this);
  style_.Set(kBannerBackground, kBannerText, kBannerFont);

  text_.set_name("time-banner-text");
  text_.set_xalign(0);
  text_.set_line_wrap(true);
  countdown_.set_name("time-countdown");
  countdown_style_.Attach(countdown_);
  countdown_style_.Set(std::nullopt, std::nullopt, kCountdownFont);
  row_.set_margin_start(kTextMarginX);
  row_.set_margin_end(kTextMarginX);
  row_.set_margin_top(kTextMarginY);
  row_.set_margin_bottom(kTextMarginY);
  row_.pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_end(countdown_, Gtk::PACK_SHRINK);
  add(row_);
  row_.show();
  text_.show();
}

void WarningBanner::Show(const TimeBanner& banner) {
  text_.set_text(banner.text);
  if (banner.seconds_left) {
    countdown_.set_text(std::to_string(*banner.seconds_left));
    countdown_.show();
  } else {
    countdown_.hide();
  }
  show();
}

}  // namespace pipkin
