// Project files (.txp): the project page's settings as an INI text (see IniFile.h) with one
// section, "TMainForm", holding one key per stored control property ("FEProcess_FileName",
// "SESamplingFrequency_Value", ...) after "FormVersion", and the stored values
// "TarvixAffinity", "ApplicationAffinity" and "Version" last.
//
// Loading refuses, beyond what the form storage ever checked, files it cannot trust, and then
// leaves the settings as they were:
// - not a project file: no "TMainForm" section holding any key of a project file (a text of
//   another program, a binary file), or a file larger than any project file;
// - damaged: an empty file; null bytes, which no text holds; a last line that is cut before
//   its "=" with no line break after it (the profile functions end every line they write);
//   a known key whose value is not in its form (a Boolean other than "True"/"False", an item
//   index, spin value or affinity mask that is no number). An item index outside its list,
//   or a spin value outside its range, is in its form: the list selects nothing and the spin
//   edit brings the value into range, as the controls do.
// - unknown version: a negative "Version", which no Tarvix wrote. A "Version" above the
//   current one is from a newer Tarvix: its file is loaded, since versions from 7 on change
//   nothing in how keys are read, and keys this one does not know are ignored; the version is
//   returned so the caller can tell the user. A "Version" that is no number counts as 0.
// Truncation at a line break cannot be told from a file of an older version with fewer keys,
// and such a file is loaded as one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Exceptions.h"
#include "foundation/SafeSave.h"
#include "project/ProjectSettings.h"

inline constexpr const char* kProjectSection = "TMainForm";
inline constexpr int kProjectFileVersion = 8;
// Project files hold a few kilobytes; a larger file is no project file, and is not read whole.
inline constexpr int64_t kMaxProjectFileLength = 1 << 20;

// A project file that cannot be loaded. The subclasses say why.
TARVIX_EXCEPTION_CLASS(EProjectFileError, EFilerException);
// "Couldn't load file!", which the caller shows in the error box.
TARVIX_EXCEPTION_CLASS(EProjectFileNotFound, EProjectFileError);
TARVIX_EXCEPTION_CLASS(ENotAProjectFile, EProjectFileError);
// Damaged or truncated.
TARVIX_EXCEPTION_CLASS(EDamagedProjectFile, EProjectFileError);
TARVIX_EXCEPTION_CLASS(EUnknownProjectVersion, EProjectFileError);

// "Unable to write to <file name>"; Cause() says what went wrong.
class EProjectWriteError : public EWriteError {
 public:
  EProjectWriteError(const std::string& fileName, std::string cause);
  const char* ClassName() const override { return "EProjectWriteError"; }
  const std::string& Cause() const { return cause_; }

 private:
  std::string cause_;
};

// The text of a project file holding the settings: the existing file's text (ANSI bytes)
// with the project's keys updated in place and the missing ones added in the keys' order.
// Other keys and sections stay. "CBAttachRunning_Checked" is added only once ticked, so a
// project that starts its program saves the keys it always did.
std::string ProjectFileText(const TProjectSettings& settings, std::string_view existingText = {});

// Writes the project file over a temporary file, as every save does (SafeSave.h; the
// previous file becomes the backup): a failed save leaves the previous file as it was.
// Raises EProjectWriteError.
void SaveProjectFile(const std::string& fileName, const TProjectSettings& settings,
                     TFileOperations& files = DefaultFileOperations());

// Applies a project file's text (ANSI bytes) to the settings: each key present sets its
// value, in the keys' order, so that "CBUsePaths_Text" comes after "CBUsePaths_ItemIndex"; a
// missing key leaves its value. The affinity masks read as 0 when absent, which ticks the
// whole row. Files of versions below 7 have their compiler index converted. Returns the
// version (ProjectVersion). fileName only names the file in messages. Raises
// EProjectFileError (see above) and then leaves the settings untouched.
int ReadProjectFile(std::string_view text, const std::string& fileName, TProjectSettings& settings);

// ReadProjectFile of the file's contents. A file that does not exist raises
// EProjectFileNotFound; one that cannot be read, EProjectFileError with the system's text.
// The caller names the file in the caption and the recent list only once this succeeded.
int LoadProjectFile(const std::string& fileName, TProjectSettings& settings);

// What a file named on the command line opens (OpenFileArgument), by its extension in any
// letter case: a ".txp" file is the project; for an ".exe" file, the project file beside it
// with the extension ".txp" when there is one, otherwise the application itself, named by
// the given directory and the file's name as spelled on disk; a ".txr" file is results to
// show. Nothing for a file that does not exist or has another extension.
struct TFileArgument {
  enum class TKind { Nothing, Project, Application, Results };
  TKind Kind = TKind::Nothing;
  std::string FileName;
  bool operator==(const TFileArgument&) const = default;
};
TFileArgument FileArgumentOf(const std::string& fileName);
