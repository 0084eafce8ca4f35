// The main window's images and the program's icon, drawn in code at any pixel size.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "ui/PixelCanvas.h"

// The window's images, in the order the toolbar and menus index them.
enum class TImage : int {
  Open, Save, OpenBlue, SaveBlue, Play, Stop, Pause, BarChart, Tree, LineHighlight,
  Calculator, HelpHint, Compile2, Cancel, Compile1, Cut, Copy, Paste, Undo, Home,
  // the paths dialog's
  ArrowUp, ArrowDown, Modify, Add, Remove, Ok, SortAsc, SortDesc,
  Count
};

// All images, in TImage order, as a 32-bit image list with alpha, each pixels x pixels.
// The caller owns the list (ImageList_Destroy). Alpha needs version 6 of the common controls.
HIMAGELIST CreateImageList(int pixels);
// The program's icon (window, tray), pixels x pixels: drawn, not loaded from a file.
// The caller owns it (DestroyIcon).
HICON CreateAppIcon(int pixels);

// The drawings themselves, for the two above and for tests.
TPixelCanvas DrawImage(TImage image, int pixels);
TPixelCanvas DrawAppIcon(int pixels);
