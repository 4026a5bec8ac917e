#include "ui/message_box_dialog.h"

#include <gtest/gtest.h>

#include "support/gui.h"

namespace pipkin {
namespace {

// The icon the box shows, or "" for none.
std::string IconName(MessageBoxDialog& dialog) {
  Gtk::Widget* found = nullptr;
  dialog.get_content_area()->foreach ([&](Gtk::Widget& body) {
    if (auto* box = dynamic_cast<Gtk::Box*>(&body)) {
      box->foreach ([&](Gtk::Widget& child) {
        if (dynamic_cast<Gtk::Image*>(&child)) found = &child;
      });
    }
  });
  if (!found) return "";
  return static_cast<Gtk::Image*>(found)->property_icon_name().get_value();
}

// Answers the box from the main loop once it is up, as a user would.
MessageAnswer AskAndRespond(MessageBoxDialog& dialog, int response) {
  Glib::signal_idle().connect_once(
      [&dialog, response] { dialog.response(response); });
  return dialog.Ask();
}

TEST(MessageBoxDialogTest, KindsShowTheirIconsAndButtons) {
  MessageBoxDialog refusal(nullptr, MessageKind::kRefusal, "No.", "Pipkin");
  EXPECT_EQ(IconName(refusal), "dialog-error");
  EXPECT_NE(refusal.get_widget_for_response(Gtk::RESPONSE_OK), nullptr);
  EXPECT_EQ(refusal.get_widget_for_response(Gtk::RESPONSE_YES), nullptr);

  MessageBoxDialog notice(nullptr, MessageKind::kNotice, "Atention!", "Pipkin");
  EXPECT_EQ(IconName(notice), "dialog-warning");

  MessageBoxDialog plain(nullptr, MessageKind::kPlain, "Blocked Time!",
                         "Pipkin");
  EXPECT_EQ(IconName(plain), "");
  EXPECT_EQ(plain.get_title(), "Pipkin");

  MessageBoxDialog question(nullptr, MessageKind::kQuestion, "Quit?", "Pipkin");
  EXPECT_EQ(IconName(question), "dialog-error");
  EXPECT_NE(question.get_widget_for_response(Gtk::RESPONSE_YES), nullptr);
  EXPECT_NE(question.get_widget_for_response(Gtk::RESPONSE_NO), nullptr);
  EXPECT_TRUE(question.get_modal());
}

TEST(MessageBoxDialogTest, QuestionAnswersAndDefaultsToNo) {
  {
    MessageBoxDialog question(nullptr, MessageKind::kQuestion, "Quit?",
                              "Pipkin");
    EXPECT_EQ(AskAndRespond(question, Gtk::RESPONSE_YES), MessageAnswer::kYes);
  }
  {
    // Enter activates the default button: No.
    MessageBoxDialog question(nullptr, MessageKind::kQuestion, "Quit?",
                              "Pipkin");
    Glib::signal_idle().connect_once([&question] {
      Gtk::Widget* no = question.get_widget_for_response(Gtk::RESPONSE_NO);
      EXPECT_EQ(question.get_focus(), no);
      question.activate_default();
    });
    EXPECT_EQ(question.Ask(), MessageAnswer::kNo);
  }
  {
    // Closed by the window's own button.
    MessageBoxDialog question(nullptr, MessageKind::kQuestion, "Quit?",
                              "Pipkin");
    EXPECT_EQ(AskAndRespond(question, Gtk::RESPONSE_DELETE_EVENT),
              MessageAnswer::kNo);
  }
  MessageBoxDialog notice(nullptr, MessageKind::kNotice, "Saved.", "Pipkin");
  EXPECT_EQ(AskAndRespond(notice, Gtk::RESPONSE_OK), MessageAnswer::kOk);
}

}  // namespace
}  // namespace pipkin
