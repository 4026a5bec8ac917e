/*
 * Packs a ListAnnouncement into a GVariant tuple and unpacks it again on the receiving side. Both
 * directions go through the same two format strings, so field order and widths must change
 * together here and in kListInForceType. File states travel as fixed-width integers and are cast
 * back to the system's own types on reading.
 */
#include "webextension/list_message.h"

#include <string>
#include <vector>

#include "webextension/extension_messages.h"

namespace pipkin {
namespace {

// The forms of extension_messages::kListInForceType and of its edit, with
// the arrays and the edit given and taken as variants.
constexpr char kEditType[] = "(ttxxuuuiasasb)";
// An "@" takes or gives a ready GVariant in place of separate C values; the resulting tuple type
// is the same as without it.
constexpr char kEditFormat[] = "(ttxxuuui@as@asb)";
constexpr char kListInForceFormat[] = "(bttxxuuuiusb@m(ttxxuuuiasasb))";

// An empty vector still gives a valid empty array, because the builder is told its element type up
// front. The result is a floating reference, which the tuple built around it takes over.
GVariant* StringsVariant(const std::vector<std::string>& strings) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
  for (const std::string& text : strings) {
    g_variant_builder_add(&builder, "s", text.c_str());
  }
  return g_variant_builder_end(&builder);
}

// "&s" lends a pointer into the array, so nothing is freed here; emplace_back copies the text, and
// the strings outlive the variant.
std::vector<std::string> ReadStrings(GVariant* array) {
  std::vector<std::string> strings;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) strings.emplace_back(text);
  return strings;
}

ListFileState StateOf(guint64 device, guint64 inode, gint64 size,
                      gint64 modified_ns, guint32 mode, guint32 owner,
                      guint32 group, gint32 error) {
  return ListFileState{static_cast<dev_t>(device), static_cast<ino_t>(inode),
                       static_cast<off_t>(size),   modified_ns,
                       static_cast<mode_t>(mode),  static_cast<uid_t>(owner),
                       static_cast<gid_t>(group),  error};
}

}  // namespace

GVariant* ListAnnouncementVariant(const ListAnnouncement& announcement) {
  // The tuple has no optional slot for the state: without one, default values fill the fields and
  // the leading boolean tells the reader to ignore them.
  ListFileState state = announcement.state.value_or(ListFileState{});
  // Stays null without an edit; g_variant_new_maybe then makes an empty maybe, which is why it
  // needs kEditType spelled out.
  GVariant* edit = nullptr;
  if (const std::optional<ListAnnouncement::Edit>& told = announcement.edit) {
    const ListFileState& base = told->base;
    edit = g_variant_new(
        kEditFormat, static_cast<guint64>(base.device),
        static_cast<guint64>(base.inode), static_cast<gint64>(base.size),
        static_cast<gint64>(base.modified_ns), static_cast<guint32>(base.mode),
        static_cast<guint32>(base.owner), static_cast<guint32>(base.group),
        static_cast<gint32>(base.error), StringsVariant(told->lines),
        StringsVariant(told->hosts), told->others);
  }
  return g_variant_new(
      kListInForceFormat, announcement.state.has_value(),
      static_cast<guint64>(state.device), static_cast<guint64>(state.inode),
      static_cast<gint64>(state.size), static_cast<gint64>(state.modified_ns),
      static_cast<guint32>(state.mode), static_cast<guint32>(state.owner),
      static_cast<guint32>(state.group), static_cast<gint32>(state.error),
      static_cast<guint32>(announcement.status.problem),
      announcement.status.reason.c_str(), announcement.image,
      g_variant_new_maybe(G_VARIANT_TYPE(kEditType), edit));
}

std::optional<ListAnnouncement> ReadListAnnouncement(GVariant* variant) {
  // The type is checked before unpacking, since g_variant_get requires a format that fits the
  // value.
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
  GVariant* edit = nullptr;
  g_variant_get(variant, kListInForceFormat, &has_state, &device, &inode, &size,
                &modified_ns, &mode, &owner, &group, &error, &problem, &reason,
                &image, &edit);
  ListAnnouncement announcement;
  if (has_state) {
    announcement.state =
        StateOf(device, inode, size, modified_ns, mode, owner, group, error);
  }
  // A problem this side does not know of blocks all the same.
  announcement.status.problem =
      problem <= static_cast<guint32>(ListProblem::kOutOfMemory)
          ? static_cast<ListProblem>(problem)
          : ListProblem::kOutOfMemory;
  announcement.status.reason = reason;
  announcement.image = image;
  // "s" in the format handed out an allocated copy, released once the announcement has its own.
  g_free(reason);
  if (edit) {
    // Gives a new reference to the content, or null for an empty maybe, so the wrapper can be
    // released either way.
    GVariant* told = g_variant_get_maybe(edit);
    g_variant_unref(edit);
    edit = told;
  }
  if (edit) {
    GVariant* lines = nullptr;
    GVariant* hosts = nullptr;
    gboolean others = FALSE;
    // The state variables are reused for the edit's base; the list's own state was already copied
    // into the announcement.
    g_variant_get(edit, kEditFormat, &device, &inode, &size, &modified_ns,
                  &mode, &owner, &group, &error, &lines, &hosts, &others);
    announcement.edit = ListAnnouncement::Edit{
        StateOf(device, inode, size, modified_ns, mode, owner, group, error),
        ReadStrings(lines), ReadStrings(hosts), others != FALSE};
    g_variant_unref(lines);
    g_variant_unref(hosts);
    g_variant_unref(edit);
  }
  return announcement;
}

}  // namespace pipkin
