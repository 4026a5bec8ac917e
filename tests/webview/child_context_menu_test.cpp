/*
 * Feeds whole context menus to KeptContextMenuEntries and compares the keep-or-drop flags it
 * returns with a table. Entries are plain values made of a WebKit action and a separator flag, so
 * no web view or real menu has to exist. The expected flags show two rules together: which actions
 * survive, and which separators still divide surviving items once the others are gone.
 */
#include "webview/child_context_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace pipkin {
namespace {

// The engine's own menus, item by item as it offers them, and what a
// child's menu keeps of them.
TEST(KeptContextMenuEntriesTest, KeepsChildItemsAndTidiesSeparators) {
  struct Case {
    const char* menu;
    std::vector<ContextMenuEntry> entries;
    // One flag per entry, in the same order. Vector equality compares sizes too, so a row with a
    // flag too few or too many fails even if the rest agree.
    std::vector<bool> kept;
  };
  // The second field marks a separator; the helper below sets it to false for real items.
  const ContextMenuEntry separator{WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, true};
  auto item = [](WebKitContextMenuAction action) {
    return ContextMenuEntry{action, false};
  };
  const ContextMenuEntry open_link = item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK);
  const ContextMenuEntry new_window =
      item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW);
  const ContextMenuEntry download =
      item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK);
  const ContextMenuEntry copy_link =
      item(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD);
  const ContextMenuEntry inspect =
      item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT);
  const ContextMenuEntry copy = item(WEBKIT_CONTEXT_MENU_ACTION_COPY);
  const ContextMenuEntry custom = item(WEBKIT_CONTEXT_MENU_ACTION_CUSTOM);
  const ContextMenuEntry image_window =
      item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW);
  const ContextMenuEntry image_download =
      item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK);
  const ContextMenuEntry select_all =
      item(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL);
  const ContextMenuEntry paste = item(WEBKIT_CONTEXT_MENU_ACTION_PASTE);
  const ContextMenuEntry emoji = item(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI);
  const ContextMenuEntry unicode = item(WEBKIT_CONTEXT_MENU_ACTION_UNICODE);
  const ContextMenuEntry fullscreen =
      item(WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN);
  const ContextMenuEntry play = item(WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY);

  // In the row of leading, doubled and trailing separators, the three between copy and paste
  // shrink to the first: the dropped custom item among them does not start a new group. The first
  // and last entries go because no kept item stands before or after them.
  const Case kCases[] = {
      {"link",
       {open_link, new_window, download, copy_link, separator, inspect},
       {true, false, false, true, false, false}},
      {"linked image",
       {open_link, new_window, download, copy_link, separator, image_window,
        image_download, separator, inspect},
       {true, false, false, true, false, false, false, false, false}},
      {"selected text: the engine's CUSTOM item goes",
       {copy, custom, separator, inspect},
       {true, false, false, false}},
      {"text field",
       {item(WEBKIT_CONTEXT_MENU_ACTION_CUT), copy, paste,
        item(WEBKIT_CONTEXT_MENU_ACTION_DELETE), separator, select_all, emoji,
        separator, unicode, separator, inspect},
       {true, true, true, true, true, true, false, false, false, false, false}},
      {"video: nothing left",
       {play, fullscreen, separator, inspect, custom},
       {false, false, false, false, false}},
      {"leading, doubled and trailing separators",
       {separator, copy, separator, separator, custom, separator, paste,
        separator},
       {false, true, true, false, false, false, true, false}},
      {"empty", {}, {}},
  };
  for (const Case& c : kCases) {
    // The menu's label is printed on failure, to tell which row broke; later rows still run.
    EXPECT_EQ(KeptContextMenuEntries(c.entries), c.kept) << c.menu;
  }
}

}  // namespace
}  // namespace pipkin
