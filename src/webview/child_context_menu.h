#ifndef PIPKIN_WEBVIEW_CHILD_CONTEXT_MENU_H_
#define PIPKIN_WEBVIEW_CHILD_CONTEXT_MENU_H_

#include <webkit2/webkit2.h>

#include <vector>

namespace pipkin {

// One item of the engine's context menu, as far as trimming looks at it.
struct ContextMenuEntry {
  WebKitContextMenuAction action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  bool separator = false;
};

// Which items a child's menu keeps, one flag per entry: the engine's own
// items for following and copying links, editing text and moving in the
// history. Everything else goes: new windows, downloads, saving, printing,
// the inspector, media and fullscreen, and every CUSTOM item, whose action
// cannot be told. Separators stay only between two kept groups.
std::vector<bool> KeptContextMenuEntries(
    const std::vector<ContextMenuEntry>& entries);

// Removes from `menu` what KeptContextMenuEntries drops.
void TrimToChildContextMenu(WebKitContextMenu* menu);

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_CHILD_CONTEXT_MENU_H_
