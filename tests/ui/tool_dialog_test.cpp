// A dialog shown modally waits for its answer in the program's one main
// loop: the handler that showed it returns at once.
#include "ui/tool_dialog.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/gui.h"

namespace pipkin {
namespace {

class Dialog : public ToolDialog {
 public:
  explicit Dialog(Gtk::Window& owner, bool* destroyed = nullptr)
      : ToolDialog(owner, " Dialog", 3000, 1500), destroyed_(destroyed) {
    layout().Put(ok_button_, 1500, 900, 1200, 390);
    ok_button_.signal_clicked().connect([this] { hide(); });
    show_all_children();
  }
  ~Dialog() override {
    if (destroyed_) *destroyed_ = true;
  }

  Gtk::Button ok_button_{"O K"};

 private:
  bool* destroyed_;
};

TEST(ToolDialogTest, ShowModalReturnsAtOnceAndTellsEachHidingOnce) {
  Gtk::Window owner;
  owner.show();
  Dialog dialog(owner);
  for (bool by_title_bar : {false, true}) {
    bool loop_ran = false;
    Glib::signal_idle().connect_once([&loop_ran] { loop_ran = true; });
    int hidden = 0;
    dialog.ShowModal([&hidden] { ++hidden; });
    EXPECT_FALSE(loop_ran);
    EXPECT_EQ(hidden, 0);
    EXPECT_TRUE(dialog.get_visible());
    EXPECT_TRUE(dialog.get_modal());
    EXPECT_EQ(dialog.get_transient_for(), &owner);
    ASSERT_TRUE(testing::WaitUntil([&] { return dialog.get_mapped(); }));
    if (by_title_bar) {
      testing::CloseByTitleBar(dialog);
    } else {
      testing::Click(dialog.ok_button_);
    }
    EXPECT_FALSE(dialog.get_visible());
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(dialog.closed(), by_title_bar);
    // Hidden again without a showing between: nothing more is told.
    dialog.hide();
    EXPECT_EQ(hidden, 1);
  }
}

TEST(ToolDialogTest, OwnDialogIsDiscardedFromTheMainLoopOnceHidden) {
  Gtk::Window owner;
  owner.show();
  bool destroyed = false;
  bool hidden = false;
  auto made = std::make_unique<Dialog>(owner, &destroyed);
  Dialog& dialog = *made;
  ShowOwnModal(std::move(made), [&](Dialog& seen) {
    EXPECT_EQ(&seen, &dialog);
    hidden = true;
  });
  ASSERT_TRUE(testing::WaitUntil([&] { return dialog.get_mapped(); }));
  testing::Click(dialog.ok_button_);
  EXPECT_TRUE(hidden);
  // Not from under its own click.
  EXPECT_FALSE(destroyed);
  testing::RunQueuedIdles();
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace pipkin
