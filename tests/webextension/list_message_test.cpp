/*
 * Checks that a list announcement survives the trip through a GVariant. Each sample is packed, its
 * type compared with the one the messages declare, then read back and compared whole with the
 * original; a variant of another type must give nullopt.
 */
#include "webextension/list_message.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webextension/extension_messages.h"

namespace pipkin {
namespace {

// What the program tells its web processes reads back as it was told, of
// the form the messages name, an edit and its lines included.
TEST(ListMessageTest, AnnouncementsReadBackAsTold) {
  // The fourth values of state and base differ by one in the last of 19 digits, which a double
  // could not keep apart.
  ListFileState state{1, 2, 300, 1700000000000000001, 0100644, 1000, 1000, 0};
  ListFileState base{1, 3, 299, 1700000000000000000, 0100644, 1000, 1000, 0};
  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i)
    many.push_back("@@site.example/?v=" + std::to_string(i));
  // No edit and an edit without lines are separate samples, and must not be taken for each other
  // when read back.
  const ListAnnouncement kTold[] = {
      {std::nullopt, {}, false, std::nullopt},
      {state, {ListProblem::kOverBudget, "too long"}, false, std::nullopt},
      {state, {}, true, std::nullopt},
      {state, {}, true, ListAnnouncement::Edit{base, {}, {}, false}},
      {state,
       {},
       true,
       ListAnnouncement::Edit{base,
                              {"games", "@@kids.example/", "vidéo"},
                              {"kids.example", ""},
                              true}},
      {state,
       {},
       true,
       ListAnnouncement::Edit{base, many, {"site.example"}, false}},
  };
  for (const ListAnnouncement& told : kTold) {
    // Sinks a floating reference, so that the unref at the end of the pass has one to release.
    GVariant* variant = g_variant_ref_sink(ListAnnouncementVariant(told));
    EXPECT_TRUE(g_variant_is_of_type(
        variant, G_VARIANT_TYPE(extension_messages::kListInForceType)));
    std::optional<ListAnnouncement> read = ReadListAnnouncement(variant);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, told);
    g_variant_unref(variant);
  }
  GVariant* other = g_variant_ref_sink(g_variant_new("(b)", TRUE));
  EXPECT_EQ(ReadListAnnouncement(other), std::nullopt);
  g_variant_unref(other);
}

}  // namespace
}  // namespace pipkin
