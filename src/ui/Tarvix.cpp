// The program's main file.
#include <windows.h>

#include "foundation/Exceptions.h"
#include "foundation/Messages.h"
#include "ui/MainForm.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
  try {
    TMainForm form(instance);
    form.Show(showCommand);
    return form.RunMessageLoop();
  } catch (const Exception& e) {
    ShowErrorMessage(e.Message());
    return 1;
  }
}
