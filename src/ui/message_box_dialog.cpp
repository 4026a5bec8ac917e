/*
 * Builds a modal box whose icon, buttons and default answer follow from its kind, and turns GTK
 * response codes into answers. Open() connects a one-shot response handler before it presents the
 * box; the handler passes the code through AnswerTo() to the caller. Nothing here hides or
 * destroys the box on an answer.
 */
#include "ui/message_box_dialog.h"

namespace pipkin {
namespace {

const char* IconNameOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::kRefusal:
    case MessageKind::kQuestion:
      return "dialog-error";
    case MessageKind::kNotice:
      return "dialog-warning";
    case MessageKind::kPlain:
      break;
  }
  return nullptr;
}

}  // namespace

MessageBoxDialog::MessageBoxDialog(Gtk::Window* parent, MessageKind kind,
                                   const std::string& text,
                                   const std::string& title)
    : Gtk::Dialog(title, true), kind_(kind), text_(text) {
  if (parent) set_transient_for(*parent);
  set_resizable(false);
  set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  set_border_width(6);

  // A null name, as for kPlain, leaves the text alone in the row.
  if (const char* icon = IconNameOf(kind)) {
    icon_.set_from_icon_name(icon, Gtk::ICON_SIZE_DIALOG);
    icon_.set_valign(Gtk::ALIGN_START);
    body_.pack_start(icon_, Gtk::PACK_SHRINK);
  }
  // Long text wraps at about 60 characters, since the user cannot widen the box.
  text_.set_line_wrap(true);
  text_.set_max_width_chars(60);
  text_.set_xalign(0);
  text_.set_selectable(false);
  body_.pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  body_.set_border_width(12);
  get_content_area()->pack_start(body_, Gtk::PACK_EXPAND_WIDGET);

  if (kind == MessageKind::kQuestion) {
    add_button("_No", Gtk::RESPONSE_NO);
    add_button("_Yes", Gtk::RESPONSE_YES);
    set_default_response(Gtk::RESPONSE_NO);
  } else {
    add_button("_OK", Gtk::RESPONSE_OK);
    set_default_response(Gtk::RESPONSE_OK);
  }
  show_all_children();
}

void MessageBoxDialog::Open(MessageAnswered answered) {
  // Opening again replaces the earlier handler, so one response never answers two callers.
  response_.disconnect();
  response_ = signal_response().connect([this, answered](int response) {
    // Answered once: a second response before the box is hidden is not
    // another answer.
    MessageAnswered once = answered;
    // Cut before the call: if the callback opens this box again, a later disconnect would remove
    // the new handler.
    response_.disconnect();
    once(AnswerTo(response));
  });
  FocusDefault();
  present();
}

// True keeps GTK's default handling from destroying the window.
bool MessageBoxDialog::on_delete_event(GdkEventAny*) { return true; }

void MessageBoxDialog::FocusDefault() {
  // This choice must match the default response set in the constructor.
  Gtk::ResponseType fallback =
      kind_ == MessageKind::kQuestion ? Gtk::RESPONSE_NO : Gtk::RESPONSE_OK;
  if (Gtk::Widget* button = get_widget_for_response(fallback)) {
    button->grab_focus();
  }
}

MessageAnswer MessageBoxDialog::AnswerTo(int response) const {
  // The response code is ignored here, so a notice closed without its button still gives kOk.
  if (kind_ != MessageKind::kQuestion) return MessageAnswer::kOk;
  return response == Gtk::RESPONSE_YES ? MessageAnswer::kYes
                                       : MessageAnswer::kNo;
}

}  // namespace pipkin
