#include "webextension/policy_message.h"

#include "webextension/extension_messages.h"
#include "webextension/list_message.h"

namespace pipkin {

GVariant* FilterPolicyVariant(const FilterPolicy& policy) {
  GVariant* list = policy.list ? ListAnnouncementVariant(*policy.list)
                               : g_variant_new_tuple(nullptr, 0);
  return g_variant_new(
      extension_messages::kPolicyType, static_cast<guint64>(policy.version),
      policy.address_control_stopped, policy.grants_text.c_str(), list);
}

std::optional<FilterPolicy> ReadFilterPolicy(GVariant* variant) {
  if (!variant ||
      !g_variant_is_of_type(variant,
                            G_VARIANT_TYPE(extension_messages::kPolicyType))) {
    return std::nullopt;
  }
  guint64 version = 0;
  gboolean stopped = FALSE;
  const char* grants = nullptr;
  GVariant* list = nullptr;
  g_variant_get(variant, "(tb&sv)", &version, &stopped, &grants, &list);
  FilterPolicy policy{version, stopped != FALSE, grants, std::nullopt};
  bool none = g_variant_is_of_type(list, G_VARIANT_TYPE_UNIT);
  if (!none) policy.list = ReadListAnnouncement(list);
  g_variant_unref(list);
  // A list of a form this side does not know is not "none": the whole
  // policy is refused rather than followed without it.
  if (!none && !policy.list) return std::nullopt;
  return policy;
}

}  // namespace pipkin
