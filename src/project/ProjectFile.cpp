#include "project/ProjectFile.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "foundation/Streams.h"
#include "project/IniFile.h"

namespace {

constexpr const char* kCouldntLoadFile = "Couldn't load file!";

// A stored property: its key, its value's form in the file, and how a value read sets it
// (false when the value is not in the key's form).
struct TKey {
  const char* Name;
  std::string (*Write)(const TProjectSettings&);
  bool (*Read)(TProjectSettings&, const std::string&);
  // A key added for a choice most projects never make is not written while it holds this
  // value, so that their files stay as they were; a file that has the key gets it updated.
  const char* Omitted = nullptr;
};

// The profile functions strip one pair of outer quotes on reading: a text that has such a
// pair of its own gets another to lose.
std::string TextForm(std::string_view text) {
  std::string stored = StoredText(text);
  if (stored.size() >= 2 && stored.front() == stored.back() && (stored.front() == '"' || stored.front() == '\''))
    return "\"" + stored + "\"";
  return stored;
}

template <bool TProjectSettings::*Member>
constexpr TKey BooleanKey(const char* name, const char* omitted = nullptr) {
  return {name, [](const TProjectSettings& s) { return std::string(BooleanText(s.*Member)); },
          [](TProjectSettings& s, const std::string& value) {
            std::optional<bool> checked = ParseBoolean(value);
            if (checked) s.*Member = *checked;
            return checked.has_value();
          },
          omitted};
}

// Ticking a radio button clears the others of its group; clearing it leaves none selected.
template <auto Group, auto Choice>
constexpr TKey RadioKey(const char* name) {
  return {name, [](const TProjectSettings& s) { return std::string(BooleanText(s.*Group == Choice)); },
          [](TProjectSettings& s, const std::string& value) {
            std::optional<bool> checked = ParseBoolean(value);
            if (checked && *checked) s.*Group = Choice;
            if (checked && !*checked && s.*Group == Choice) s.*Group = decltype(Choice)::None;
            return checked.has_value();
          }};
}

template <int32_t TProjectSettings::*Member, const TSpinLimits& Limits>
constexpr TKey SpinKey(const char* name) {
  // Whole numbers in the general floating-point format are their decimal digits.
  return {name, [](const TProjectSettings& s) { return std::to_string(s.*Member); },
          [](TProjectSettings& s, const std::string& value) {
            std::optional<int32_t> number = ParseSpinValue(value, Limits);
            if (number) s.*Member = *number;
            return number.has_value();
          }};
}

// An index outside the list selects nothing, as a drop-down list does.
template <int TProjectSettings::*Member, int Count>
constexpr TKey ItemIndexKey(const char* name) {
  return {name, [](const TProjectSettings& s) { return std::to_string(s.*Member); },
          [](TProjectSettings& s, const std::string& value) {
            std::optional<int64_t> index = ParseInteger(value);
            if (index) s.*Member = *index >= 0 && *index < Count ? static_cast<int>(*index) : -1;
            return index.has_value();
          }};
}

template <std::string TProjectSettings::*Member>
constexpr TKey TextKey(const char* name) {
  return {name, [](const TProjectSettings& s) { return TextForm(s.*Member); },
          [](TProjectSettings& s, const std::string& value) {
            s.*Member = value;
            return true;
          }};
}

constexpr const char* kRecordStacks = "CBRecordStacks_Checked";
constexpr const char* kRunningOnly = "CBRunningOnly_Checked";
constexpr const char* kAttachRunning = "CBAttachRunning_Checked";

// The keys in the order the file has them and a load applies them.
constexpr std::array<TKey, 29> kKeys = {
    TextKey<&TProjectSettings::FEProcess>("FEProcess_FileName"),
    RadioKey<&TProjectSettings::Start, TSampleStart::Delayed>("RBSampleDelayed_Checked"),
    RadioKey<&TProjectSettings::Start, TSampleStart::Immediate>("RBSampleImmediate_Checked"),
    RadioKey<&TProjectSettings::Stop, TSampleStop::Limited>("RBSampleLimited_Checked"),
    RadioKey<&TProjectSettings::Stop, TSampleStop::TillEnd>("RBSampleTillEnd_Checked"),
    SpinKey<&TProjectSettings::SECollectLength, kCollectLengthLimits>("SECollectLength_Value"),
    SpinKey<&TProjectSettings::SESamplingDelay, kSamplingDelayLimits>("SESamplingDelay_Value"),
    SpinKey<&TProjectSettings::SESamplingFrequency, kSamplingFrequencyLimits>("SESamplingFrequency_Value"),
    ItemIndexKey<&TProjectSettings::CBUsePaths, kCompilerChoiceCount>("CBUsePaths_ItemIndex"),
    TKey{"CBUsePaths_Text", [](const TProjectSettings& s) { return TextForm(s.CompilerText()); },
         [](TProjectSettings& s, const std::string& value) {
           s.CBUsePaths = CompilerChoiceOfCaption(value);
           return true;
         }},
    BooleanKey<&TProjectSettings::CBAutoTerminate>("CBAutoTerminate_Checked"),
    BooleanKey<&TProjectSettings::CBIncludeAppPath>("CBIncludeAppPath_Checked"),
    RadioKey<&TProjectSettings::Start, TSampleStart::AtApplicationStartup>("RBSampleAtApplicationStartup_Checked"),
    BooleanKey<&TProjectSettings::CBIgnoreSystemCallers>("CBIgnoreSystemCallers_Checked"),
    BooleanKey<&TProjectSettings::CBIgnoreApplicationIdle>("CBIgnoreApplicationIdle_Checked"),
    TextKey<&TProjectSettings::EDCustomPaths>("EDCustomPaths_Text"),
    TextKey<&TProjectSettings::EDCmdLineParameters>("EDCmdLineParameters_Text"),
    ItemIndexKey<&TProjectSettings::CBThreading, kThreadingCount>("CBThreading_ItemIndex"),
    RadioKey<&TProjectSettings::Start, TSampleStart::OnCommand>("RBStartSamplingonCommand_Checked"),
    BooleanKey<&TProjectSettings::CBSystemCPUUsage>("CBSystemCPUUsage_Checked"),
    BooleanKey<&TProjectSettings::CBProcessCPUUsage>("CBProcessCPUUsage_Checked"),
    SpinKey<&TProjectSettings::SEProcessCPUUsage, kCPUUsageLimits>("SEProcessCPUUsage_Value"),
    SpinKey<&TProjectSettings::SESytemCPUUsage, kCPUUsageLimits>("SESytemCPUUsage_Value"),
    BooleanKey<&TProjectSettings::CBMonitorEnabled>("CBMonitorEnabled_Checked"),
    SpinKey<&TProjectSettings::SEMonitorPort, kMonitorPortLimits>("SEMonitorPort_Value"),
    SpinKey<&TProjectSettings::SEMonitorRefresh, kMonitorRefreshLimits>("SEMonitorRefresh_Value"),
    BooleanKey<&TProjectSettings::CBRecordStacks>(kRecordStacks),
    BooleanKey<&TProjectSettings::CBRunningOnly>(kRunningOnly),
    BooleanKey<&TProjectSettings::CBAttachRunning>(kAttachRunning, "False"),
};

constexpr const char* kFormVersion = "FormVersion";
constexpr const char* kTarvixAffinity = "TarvixAffinity";
constexpr const char* kApplicationAffinity = "ApplicationAffinity";
constexpr const char* kVersion = "Version";

// What the compiler index of each older version gains: newer Delphis were added at the top
// of the list, moving the older ones down.
constexpr std::array<int, kProjectFileVersion> kCompilerIndexShift = {19, 18, 17, 16, 15, 13, 12, 12};

bool HoldsAProjectKey(const TIniFile& ini) {
  for (const char* key : {kFormVersion, kTarvixAffinity, kApplicationAffinity, kVersion})
    if (ini.ReadString(kProjectSection, key)) return true;
  for (const TKey& key : kKeys)
    if (ini.ReadString(kProjectSection, key.Name)) return true;
  return false;
}

// At most 64 bytes of a text for a message, not cutting a character.
std::string Excerpt(std::string_view text) {
  constexpr size_t kLength = 64;
  if (text.size() <= kLength) return std::string(text);
  size_t end = kLength;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

[[noreturn]] void RaiseNotAProjectFile(const std::string& fileName, const std::string& why) {
  throw ENotAProjectFile(Format("\"%s\" is not a Tarvix project file: %s", fileName.c_str(), why.c_str()));
}

[[noreturn]] void RaiseDamaged(const std::string& fileName, const std::string& why) {
  throw EDamagedProjectFile(Format("The project file \"%s\" is damaged: %s", fileName.c_str(), why.c_str()));
}

[[noreturn]] void RaiseTooLarge(const std::string& fileName, int64_t length) {
  RaiseNotAProjectFile(fileName, Format("it holds %lld bytes, more than the %lld a project file may have",
                                        static_cast<long long>(length), static_cast<long long>(kMaxProjectFileLength)));
}

// The file's text, refusing one too large to be a project file.
std::string ReadTextOf(const std::string& fileName, const std::function<void(int64_t)>& refuseLength) {
  int64_t length = FileSize(fileName);
  if (length > kMaxProjectFileLength) refuseLength(length);
  std::vector<uint8_t> bytes = ReadFileBytes(fileName);
  // The file may have grown since it was measured.
  if (static_cast<int64_t>(bytes.size()) > kMaxProjectFileLength) refuseLength(static_cast<int64_t>(bytes.size()));
  return std::string(bytes.begin(), bytes.end());
}

// The file's name as the folder spells it, when the system compares names without regard
// to case; the given name when no entry matches it better.
std::string NameOnDisk(const std::string& fileName) {
  namespace fs = std::filesystem;
  std::string name = ExtractFileName(fileName);
  std::string dir = ExtractFilePath(fileName);
  std::u8string folder(reinterpret_cast<const char8_t*>(dir.data()), dir.size());
  std::string spelledOnDisk = name;
  bool matched = false;
  std::error_code error;
  for (fs::directory_iterator entry(folder.empty() ? fs::path(u8".") : fs::path(folder), error), end;
       !error && entry != end; entry.increment(error)) {
    std::u8string found = entry->path().filename().u8string();
    std::string spelled(found.begin(), found.end());
    if (spelled == name) return name;
    if (!matched && SameText(spelled, name)) spelledOnDisk = spelled, matched = true;
  }
  return spelledOnDisk;
}

}  // namespace

EProjectWriteError::EProjectWriteError(const std::string& fileName, std::string cause)
    : EWriteError(Format("Unable to write to %s", fileName.c_str())), cause_(std::move(cause)) {}

std::string ProjectFileText(const TProjectSettings& settings, std::string_view existingText) {
  TIniFile ini(existingText);
  ini.WriteString(kProjectSection, kFormVersion, "0");
  for (const TKey& key : kKeys) {
    std::string value = key.Write(settings);
    if (key.Omitted != nullptr && value == key.Omitted && !ini.ReadString(kProjectSection, key.Name)) continue;
    ini.WriteString(kProjectSection, key.Name, value);
  }
  // The masks as AffinityMaskFromChecks reads the rows' 16 boxes.
  ini.WriteString(kProjectSection, kTarvixAffinity, std::to_string(settings.TarvixAffinity & kAllAffinityColumns));
  ini.WriteString(kProjectSection, kApplicationAffinity,
                  std::to_string(settings.ApplicationAffinity & kAllAffinityColumns));
  ini.WriteString(kProjectSection, kVersion, std::to_string(kProjectFileVersion));
  return ini.AnsiBytes();
}

void SaveProjectFile(const std::string& fileName, const TProjectSettings& settings, TFileOperations& files) {
  try {
    // Saving over a file updates it: its other keys stay.
    std::string existing;
    if (FileExists(fileName))
      existing = ReadTextOf(fileName, [&](int64_t length) {
        throw EFilerException(Format("\"%s\" holds %lld bytes, more than the %lld a project file may have",
                                     fileName.c_str(), static_cast<long long>(length),
                                     static_cast<long long>(kMaxProjectFileLength)));
      });
    std::string text = ProjectFileText(settings, existing);
    SafeSaveFile(fileName, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), files);
  } catch (const std::exception& e) {
    throw EProjectWriteError(fileName, e.what());
  }
}

int ReadProjectFile(std::string_view text, const std::string& fileName, TProjectSettings& settings) {
  if (static_cast<int64_t>(text.size()) > kMaxProjectFileLength)
    RaiseTooLarge(fileName, static_cast<int64_t>(text.size()));
  if (TrimView(text).empty()) RaiseDamaged(fileName, "it is empty");
  TIniFile ini(text);
  if (!ini.HasSection(kProjectSection)) RaiseNotAProjectFile(fileName, "it has no [TMainForm] section");
  if (!HoldsAProjectKey(ini))
    RaiseNotAProjectFile(fileName, "its [TMainForm] section holds no setting of a project");
  if (text.find('\0') != std::string_view::npos) RaiseDamaged(fileName, "it holds null bytes, which no text has");
  if (std::optional<TIniFile::TLastLine> last = ini.LastLine();
      last && !last->Terminated && SameText(last->Section, kProjectSection) &&
      last->Text.find('=') == std::string::npos && !TrimView(last->Text).empty())
    RaiseDamaged(fileName, Format("it ends inside the line \"%s\"", Excerpt(last->Text).c_str()));

  TProjectSettings loaded = settings;
  for (const TKey& key : kKeys) {
    std::optional<std::string> value = ini.ReadString(kProjectSection, key.Name);
    if (value && !key.Read(loaded, *value))
      RaiseDamaged(fileName, Format("\"%s\" is not a valid value of %s", Excerpt(*value).c_str(), key.Name));
  }

  // The stored values are preset to 0, so that a file lacking them reads as 0.
  auto mask = [&](const char* name) -> uint32_t {
    std::optional<std::string> value = ini.ReadString(kProjectSection, name);
    if (!value) return 0;
    std::optional<int64_t> number = ParseInteger(*value);
    // Masks were written as signed or unsigned 32-bit numbers.
    if (!number || *number < INT32_MIN || *number > UINT32_MAX)
      RaiseDamaged(fileName, Format("\"%s\" is not a valid value of %s", Excerpt(*value).c_str(), name));
    return static_cast<uint32_t>(*number);
  };
  loaded.TarvixAffinity = AffinityRowOfMask(mask(kTarvixAffinity));
  // Files from before whole stacks record them and show every sample, whatever the page had.
  if (!ini.ReadString(kProjectSection, kRecordStacks)) loaded.CBRecordStacks = true;
  if (!ini.ReadString(kProjectSection, kRunningOnly)) loaded.CBRunningOnly = false;
  if (!ini.ReadString(kProjectSection, kAttachRunning)) loaded.CBAttachRunning = false;
  loaded.ApplicationAffinity = AffinityRowOfMask(mask(kApplicationAffinity));

  int version = 0;
  if (std::optional<std::string> value = ini.ReadString(kProjectSection, kVersion)) {
    std::optional<int64_t> number = ParseInteger(*value);
    if (number && *number >= INT32_MIN && *number <= INT32_MAX) version = static_cast<int>(*number);
  }
  if (version < 0)
    throw EUnknownProjectVersion(Format("The project file \"%s\" has the unknown version %d, which no Tarvix writes",
                                        fileName.c_str(), version));

  // Only an index the file holds counts in an older list: not the page's own value where the
  // file has none, nor no item selected, nor an item a caption names (in today's list).
  const bool indexOfTheFile = ini.ReadString(kProjectSection, "CBUsePaths_ItemIndex").has_value() &&
                              !ini.ReadString(kProjectSection, "CBUsePaths_Text").has_value();
  if (version < kProjectFileVersion && loaded.CBUsePaths >= 0 && indexOfTheFile) {
    int index = loaded.CBUsePaths + kCompilerIndexShift[static_cast<size_t>(version)];
    loaded.CBUsePaths = index < kCompilerChoiceCount ? index : -1;
  }
  settings = std::move(loaded);
  return version;
}

int LoadProjectFile(const std::string& fileName, TProjectSettings& settings) {
  if (!FileExists(fileName)) throw EProjectFileNotFound(kCouldntLoadFile);
  std::string text;
  try {
    text = ReadTextOf(fileName, [&](int64_t length) { RaiseTooLarge(fileName, length); });
  } catch (const EProjectFileError&) {
    throw;
  } catch (const std::exception& e) {
    throw EProjectFileError(e.what());
  }
  return ReadProjectFile(text, fileName, settings);
}

TFileArgument FileArgumentOf(const std::string& fileName) {
  if (!FileExists(fileName)) return {};
  std::string extension = LowerCase(ExtractFileExt(fileName));
  if (extension == ".txp") return {TFileArgument::TKind::Project, fileName};
  if (extension == ".txr") return {TFileArgument::TKind::Results, fileName};
  if (extension != ".exe") return {};
  if (std::string project = FindSiblingWithExtension(fileName, ".txp"); !project.empty())
    return {TFileArgument::TKind::Project, project};
  return {TFileArgument::TKind::Application, ExtractFilePath(fileName) + NameOnDisk(fileName)};
}
