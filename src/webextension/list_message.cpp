#include "webextension/list_message.h"

#include <string>

#include "webextension/extension_messages.h"

namespace pipkin {

GVariant* ListAnnouncementVariant(const ListAnnouncement& announcement) {
  ListFileState state = announcement.state.value_or(ListFileState{});
  return g_variant_new(
      extension_messages::kListInForceType, announcement.state.has_value(),
      static_cast<guint64>(state.device), static_cast<guint64>(state.inode),
      static_cast<gint64>(state.size), static_cast<gint64>(state.modified_ns),
      static_cast<guint32>(state.mode), static_cast<guint32>(state.owner),
      static_cast<guint32>(state.group), static_cast<gint32>(state.error),
      static_cast<guint32>(announcement.status.problem),
      announcement.status.reason.c_str(), announcement.image);
}

std::optional<ListAnnouncement> ReadListAnnouncement(GVariant* variant) {
  if (!variant ||
      !g_variant_is_of_type(
          variant, G_VARIANT_TYPE(extension_messages::kListInForceType))) {
    return std::nullopt;
  }
  gboolean has_state = FALSE;
  guint64 device = 0, inode = 0;
  gint64 size = 0, modified_ns = 0;
  guint32 mode = 0, owner = 0, group = 0, problem = 0;
  gint32 error = 0;
  gchar* reason = nullptr;
  gboolean image = FALSE;
  g_variant_get(variant, extension_messages::kListInForceType, &has_state,
                &device, &inode, &size, &modified_ns, &mode, &owner, &group,
                &error, &problem, &reason, &image);
  ListAnnouncement announcement;
  if (has_state) {
    announcement.state =
        ListFileState{static_cast<dev_t>(device), static_cast<ino_t>(inode),
                      static_cast<off_t>(size),   modified_ns,
                      static_cast<mode_t>(mode),  static_cast<uid_t>(owner),
                      static_cast<gid_t>(group),  error};
  }
  // A problem this side does not know of blocks all the same.
  announcement.status.problem =
      problem <= static_cast<guint32>(ListProblem::kOutOfMemory)
          ? static_cast<ListProblem>(problem)
          : ListProblem::kOutOfMemory;
  announcement.status.reason = reason;
  announcement.image = image;
  g_free(reason);
  return announcement;
}

}  // namespace pipkin
