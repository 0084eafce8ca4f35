// The main window's attached runs: Profiler > Attach to Process... through the attach dialog,
// and Start of a project ticked "Attach to the running program". Either runs with the project
// page's settings, on the process's own executable.
#include <windows.h>

#include "engine/ProcessList.h"
#include "foundation/Exceptions.h"
#include "foundation/Messages.h"
#include "project/ProcessChoices.h"
#include "ui/AttachDialog.h"
#include "ui/MainForm.h"

void TMainForm::ACAttachToProcessExecute() {
  if (std::optional<TProcessEntry> process = ChooseProcessToAttach(handle_)) AttachTo(*process);
}

void TMainForm::AttachToRunningProgram() {
  std::vector<TProcessEntry> running = AttachableProcesses();
  TProcessEntry process;
  try {
    process = RunningProgramOf(projectPage_->Settings().FEProcess, running);
  } catch (const Exception& e) {
    ShowErrorMessage(e.Message());
    return;
  }
  if (std::optional<std::string> refusal = AttachRefusal(process, running)) {
    ShowErrorMessage(*refusal);
    return;
  }
  AttachTo(process);
}

void TMainForm::AttachTo(const TProcessEntry& process) {
  TRunSettings settings = AttachRunSettingsOf(projectPage_->Settings(), process, cpuUsage_);
  // The sources are looked for beside the program that runs, which may not be the project's.
  PrepareSearchPaths(false, settings.FileName);
  if (ActionChecked(ACKeepOnlyOneResult)) ACCloseAllResultsExecute();
  StartRun(settings);
}
