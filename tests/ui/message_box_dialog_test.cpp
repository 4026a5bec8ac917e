/*
 * Checks the message box at two levels. The first tests drive a MessageBoxDialog directly: the
 * kind sets its icon and buttons, and each response is turned into an answer for the callback
 * given to Open(). The later ones go through GtkMessageBoxes, which makes the boxes itself, so the
 * tests look for them among the toplevel windows. There the order matters: Open() returns first,
 * the answer comes when the box closes, and the box is destroyed later from the main loop.
 */
#include "ui/message_box_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gui.h"

namespace pipkin {
namespace {

// The icon the box shows, or "" for none.
std::string IconName(MessageBoxDialog& dialog) {
  // Only boxes directly inside the content area are searched, one level deep; were there several
  // images, the last would win.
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

// Opens the box and answers it, as a user would.
MessageAnswer AskAndRespond(MessageBoxDialog& dialog, int response) {
  // The callback writes to this local, so the answer has to arrive inside response(), before the
  // function returns.
  MessageAnswer answer = MessageAnswer::kOk;
  dialog.Open([&answer](MessageAnswer given) { answer = given; });
  dialog.response(response);
  return answer;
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
  // A question shares the refusal's icon; the Yes and No buttons tell the two apart.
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
    // Starts as kYes, so that kNo can come only from the callback.
    MessageAnswer answer = MessageAnswer::kYes;
    question.Open([&answer](MessageAnswer given) { answer = given; });
    Gtk::Widget* no = question.get_widget_for_response(Gtk::RESPONSE_NO);
    // No holds the focus as soon as the box is open, before any key is pressed.
    EXPECT_EQ(question.get_focus(), no);
    ASSERT_TRUE(testing::WaitUntil([&] { return question.get_mapped(); }));
    question.activate_default();
    // A button pressed by its key answers once its press has been drawn.
    EXPECT_TRUE(
        testing::WaitUntil([&] { return answer == MessageAnswer::kNo; }));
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

// The shown message box, or null.
MessageBoxDialog* ShownBox() {
  // The list also holds other kinds of window and hidden ones, hence the cast and the visibility
  // check: a box answered but not yet discarded is passed over.
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    auto* box = dynamic_cast<MessageBoxDialog*>(window);
    if (box && box->get_visible()) return box;
  }
  return nullptr;
}

TEST(GtkMessageBoxesTest, OpenReturnsAtOnceAndAnswersWhenTheBoxCloses) {
  Gtk::Window owner;
  owner.show();
  GtkMessageBoxes boxes;
  struct Case {
    MessageKind kind;
    int response;
    // Depends on the kind as well as the response: RESPONSE_DELETE_EVENT means kNo for a question
    // but kOk for a refusal.
    MessageAnswer answer;
  };
  for (const Case& c : {
           Case{MessageKind::kQuestion, Gtk::RESPONSE_YES, MessageAnswer::kYes},
           Case{MessageKind::kQuestion, Gtk::RESPONSE_NO, MessageAnswer::kNo},
           // Closed by the window's own button.
           Case{MessageKind::kQuestion, Gtk::RESPONSE_DELETE_EVENT,
                MessageAnswer::kNo},
           Case{MessageKind::kNotice, Gtk::RESPONSE_OK, MessageAnswer::kOk},
           Case{MessageKind::kRefusal, Gtk::RESPONSE_DELETE_EVENT,
                MessageAnswer::kOk},
       }) {
    std::vector<MessageAnswer> answers;
    // Run by the main loop, were Open() to run one until the answer.
    bool loop_ran = false;
    Glib::signal_idle().connect_once([&loop_ran] { loop_ran = true; });
    boxes.Open(&owner, c.kind, "Quit?",
               [&](MessageAnswer answer) { answers.push_back(answer); });
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(loop_ran);
    MessageBoxDialog* box = ShownBox();
    ASSERT_NE(box, nullptr);
    // Still the modal box over its owner, answered later.
    EXPECT_TRUE(box->get_modal());
    EXPECT_EQ(box->get_transient_for(), &owner);
    box->response(c.response);
    // Comparing with a vector of one element checks the answer and also that it was given just
    // once, before response() returned.
    EXPECT_EQ(answers, std::vector<MessageAnswer>{c.answer});
    // The box is hidden by now but not yet destroyed, which is why the pointer can still be used
    // below.
    EXPECT_EQ(ShownBox(), nullptr);
    // A second press before the box is discarded is no second answer.
    box->response(c.response);
    EXPECT_EQ(answers.size(), 1u);
    // Lets the idle queued above run while loop_ran, which it refers to, is still in scope, and
    // the closed box be discarded before the next pass.
    testing::RunQueuedIdles();
  }
}

TEST(GtkMessageBoxesTest, AnswerMayOpenTheNextBox) {
  GtkMessageBoxes boxes;
  std::vector<std::string> said;
  boxes.Open(nullptr, MessageKind::kNotice, "First.", [&](MessageAnswer) {
    said.push_back("first");
    // Opened from inside the first box's answer, so boxes must take a new request before its
    // callback for the old one has returned.
    boxes.Open(nullptr, MessageKind::kNotice, "Second.",
               [&](MessageAnswer) { said.push_back("second"); });
  });
  ShownBox()->response(Gtk::RESPONSE_OK);
  ASSERT_TRUE(testing::WaitUntil([] { return ShownBox() != nullptr; }));
  // Open() is given no title by its caller; the box gets this one all the same.
  EXPECT_EQ(ShownBox()->get_title(), "Pipkin");
  ShownBox()->response(Gtk::RESPONSE_OK);
  EXPECT_EQ(said, (std::vector<std::string>{"first", "second"}));
  // The closed boxes are discarded from the main loop.
  EXPECT_TRUE(testing::WaitUntil([] {
    // Looks at hidden toplevels too: ShownBox() would be null as soon as the last box was hidden,
    // which does not show that it was destroyed.
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (dynamic_cast<MessageBoxDialog*>(window)) return false;
    }
    return true;
  }));
}

}  // namespace
}  // namespace pipkin
