/*
 * Cuts a WebKit context menu down to a fixed set of stock actions. TrimToChildContextMenu copies
 * the menu into plain entries, KeptContextMenuEntries judges those without touching the menu, and
 * its flags come back in the same order, so one index names the same item throughout.
 */
#include "webview/child_context_menu.h"

#include <algorithm>
#include <array>

namespace pipkin {
namespace {

constexpr std::array<WebKitContextMenuAction, 11> kChildActions = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
};

bool IsChildAction(WebKitContextMenuAction action) {
  return std::find(kChildActions.begin(), kChildActions.end(), action) !=
         kChildActions.end();
}

}  // namespace

std::vector<bool> KeptContextMenuEntries(
    const std::vector<ContextMenuEntry>& entries) {
  std::vector<bool> kept(entries.size(), false);
  // A separator is kept only once a kept item follows it, and only when a
  // kept item came before it since the last kept separator.
  bool item_before = false;
  // The size is no valid index, so it stands for no separator pending.
  size_t pending_separator = entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].separator) {
      // Of several separators in a row the first is remembered. For separator, COPY, separator,
      // CUSTOM, separator, PASTE the kept indexes are 1, 2 and 5; a trailing separator stays
      // pending and is dropped.
      if (item_before && pending_separator == entries.size()) {
        pending_separator = i;
      }
      continue;
    }
    // A dropped item leaves the pending separator as it is, so the kept groups around it still get
    // one.
    if (!IsChildAction(entries[i].action)) continue;
    if (pending_separator != entries.size()) {
      kept[pending_separator] = true;
      pending_separator = entries.size();
    }
    kept[i] = true;
    item_before = true;
  }
  return kept;
}

void TrimToChildContextMenu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<ContextMenuEntry> entries;
  // Only collects: removing an item during the walk would pull out the link the loop steps from.
  for (GList* link = webkit_context_menu_get_items(menu); link;
       link = link->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(link->data);
    items.push_back(item);
    entries.push_back({webkit_context_menu_item_get_stock_action(item),
                       webkit_context_menu_item_is_separator(item) != FALSE});
  }
  std::vector<bool> kept = KeptContextMenuEntries(entries);
  for (size_t i = 0; i < items.size(); ++i) {
    // The menu holds the only reference: the item is gone after this.
    if (!kept[i]) webkit_context_menu_remove(menu, items[i]);
  }
}

}  // namespace pipkin
