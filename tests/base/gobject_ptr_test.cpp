#include "base/gobject_ptr.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace pipkin {
namespace {

// GObject's own warnings, which a wrong disconnection gives.
class ObjectWarnings {
 public:
  ObjectWarnings()
      : handler_(g_log_set_handler(
            "GLib-GObject",
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING |
                                        G_LOG_LEVEL_CRITICAL),
            [](const char*, GLogLevelFlags, const char*, gpointer count) {
              ++*static_cast<int*>(count);
            },
            &count_)) {}
  ~ObjectWarnings() { g_log_remove_handler("GLib-GObject", handler_); }
  int count() const { return count_; }

 private:
  int count_ = 0;
  guint handler_;
};

void CountActivation(GSimpleAction*, GVariant*, gpointer count) {
  ++*static_cast<int*>(count);
}

// A handler runs while its connection lives and not after, however the
// connection ends: gone, moved from, replaced, or its instance disposed
// first (a widget destroyed with its container), which has taken every
// handler off already.
TEST(SignalConnectionTest, HandlerRunsWhileItsConnectionLivesAndEndsQuietly) {
  enum class End { kDestroyed, kMovedOver, kDisposedFirst };
  for (End end : {End::kDestroyed, End::kMovedOver, End::kDisposedFirst}) {
    SCOPED_TRACE(static_cast<int>(end));
    ObjectWarnings warnings;
    auto action =
        GObjectPtr<GSimpleAction>::Adopt(g_simple_action_new("go", nullptr));
    int activations = 0;
    {
      SignalConnection connection(action.get(), "activate",
                                  G_CALLBACK(CountActivation), &activations);
      g_action_activate(G_ACTION(action.get()), nullptr);
      EXPECT_EQ(activations, 1);
      if (end == End::kMovedOver) {
        SignalConnection moved = std::move(connection);
        g_action_activate(G_ACTION(action.get()), nullptr);
        EXPECT_EQ(activations, 2);
        moved = SignalConnection();
        g_action_activate(G_ACTION(action.get()), nullptr);
        EXPECT_EQ(activations, 2);
      }
      if (end == End::kDisposedFirst)
        g_object_run_dispose(G_OBJECT(action.get()));
    }
    g_action_activate(G_ACTION(action.get()), nullptr);
    EXPECT_EQ(activations, end == End::kMovedOver ? 2 : 1);
    EXPECT_EQ(warnings.count(), 0);
  }
}

}  // namespace
}  // namespace pipkin
