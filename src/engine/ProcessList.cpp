/*
 * Finds the process that a typed id or name means, lays out process lists as text and picks the
 * thread to sample. The functions work only on the vectors passed in. FindAttachTarget uses
 * FormatProcessList to show the candidates when a name is ambiguous.
 */
#include "engine/ProcessList.h"

#include <algorithm>

#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"

namespace {

bool IsProcessId(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only the wanted name may lack the extension: "app" finds "App.exe" (7 = 3 + 4 characters), but
// "app.exe" does not find "app".
bool NameMatches(const std::string& fileName, const std::string& wanted) {
  if (SameText(fileName, wanted)) return true;
  return fileName.size() == wanted.size() + 4 && SameText(fileName.substr(wanted.size()), ".exe") &&
         SameText(fileName.substr(0, wanted.size()), wanted);
}

}  // namespace

uint32_t FindAttachTarget(const std::vector<TProcessEntry>& processes, const std::string& idOrName,
                          std::string_view lister) {
  if (IsProcessId(idOrName)) {
    // UINT32_MAX has ten digits. Longer text becomes 0 and is refused below instead of overflowing
    // stoull; 4294967296 has ten and fails the range check.
    unsigned long long id = idOrName.size() <= 10 ? std::stoull(idOrName) : 0;
    if (id == 0 || id > UINT32_MAX) throw Exception("\"" + idOrName + "\" is not a process id");
    return static_cast<uint32_t>(id);
  }
  std::vector<const TProcessEntry*> matches;
  for (const TProcessEntry& process : processes)
    if (NameMatches(process.Name, idOrName)) matches.push_back(&process);
  if (matches.empty())
    throw Exception("No running process is named \"" + idOrName + "\" (" + std::string(lister) + " lists them)");
  if (matches.size() > 1) {
    std::vector<TProcessEntry> listed;
    for (const TProcessEntry* process : matches) listed.push_back(*process);
    std::string list = FormatProcessList(listed);
    // Drops the final line break; with two or more matches the text is never empty.
    list.pop_back();
    throw Exception(std::to_string(matches.size()) + " processes are named \"" + idOrName +
                    "\": attach to one by its id:\n" + list);
  }
  return matches.front()->Id;
}

std::string FormatProcessList(const std::vector<TProcessEntry>& processes) {
  // Measured over the whole list first, so that ids 8 and 1234 both take four columns.
  size_t idWidth = 0, nameWidth = 0;
  for (const TProcessEntry& process : processes) {
    idWidth = std::max(idWidth, std::to_string(process.Id).size());
    nameWidth = std::max(nameWidth, process.Name.size());
  }
  std::string text;
  for (const TProcessEntry& process : processes) {
    std::string id = std::to_string(process.Id);
    text += std::string(idWidth - id.size(), ' ') + id;
    text += process.Width == TAddressWidth::Bits64 ? "  64-bit  " : "  32-bit  ";
    text += process.Name;
    // Lines without a title end at the name, as they always did.
    if (!process.Title.empty()) text += std::string(nameWidth - process.Name.size() + 2, ' ') + process.Title;
    text += "\n";
  }
  return text;
}

uint32_t ChooseMainThread(const std::vector<TAttachedThread>& threads, TCodeAddress entryPoint) {
  if (threads.empty()) return 0;
  // An entry point of 0 is skipped, as it would match threads whose own start address is unknown.
  if (entryPoint != 0)
    for (const TAttachedThread& thread : threads)
      if (thread.StartAddress == entryPoint) return thread.Id;
  // Threads of unknown age come after all the others; among equals the first reported wins.
  const TAttachedThread* oldest = &threads.front();
  // With creation times 0, 50, 20 and 20 the third thread is chosen: 0 counts as the largest
  // value, and the strict comparison keeps the earlier of two equals.
  auto age = [](const TAttachedThread& t) { return t.CreationTime == 0 ? UINT64_MAX : t.CreationTime; };
  for (const TAttachedThread& thread : threads)
    if (age(thread) < age(*oldest)) oldest = &thread;
  return oldest->Id;
}
