#ifndef PIPKIN_WEBEXTENSION_LIST_MESSAGE_H_
#define PIPKIN_WEBEXTENSION_LIST_MESSAGE_H_

#include <glib.h>

#include <optional>

#include "addresscontrol/block_list_file.h"

namespace pipkin {

// The list in force as the program tells its web processes of it, in the
// form of extension_messages::kListInForceType.

// A floating reference, for the call it is given to.
GVariant* ListAnnouncementVariant(const ListAnnouncement& announcement);
// None when `variant` is not of that form.
std::optional<ListAnnouncement> ReadListAnnouncement(GVariant* variant);

}  // namespace pipkin

#endif  // PIPKIN_WEBEXTENSION_LIST_MESSAGE_H_
