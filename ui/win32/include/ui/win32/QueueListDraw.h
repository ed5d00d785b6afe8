#pragma once

// The queue's rows and context menu on Windows: drawn and shown here, so that the window keeps
// only its layout and keys.
#include <windows.h>

#include <string>

#include "ui/MainController.h"

namespace norvale {

// Draws one row of the owner-drawn queue: its mark when the list has a marks' column (`marked`),
// then its text with the file name whole and the folder shortened in the middle to fit.
void DrawQueueItem(const DRAWITEMSTRUCT& item, HFONT font, bool marked, const std::string& text,
                   ItemMark mark);

// The queue's context menu at `screen`, owned by `owner`; the chosen command goes to `controller`.
void ShowListMenu(HWND owner, POINT screen, MainController& controller);

}  // namespace norvale
