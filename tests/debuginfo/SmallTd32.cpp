#include "SmallTd32.h"

#include "Td32Builder.h"

// kSmallMap as TD32: .text, .itext and .data at RVAs 0x1000, 0x2000, 0x3000; each source
// file's range runs from its first line record to its unit's end.
std::vector<uint8_t> SmallTd32() {
  TTd32Builder td32;
  TTd32BuilderModule system{"System", {{1, 1, 0x00, 0x40}, {3, 0, 0, 0x10}}, {}, {}, {}};
  system.Files = {{"System.pas", {{1, 0x04, 0x40, {{0x04, 10}, {0x10, 11}, {0x20, 12}}}}}};
  system.Procs = {{"@System@TObject@Create", 1, 0x00, 0x10}, {"@System@@GetMem", 1, 0x10, 0x30}};
  TTd32BuilderModule sysUtils{"SysUtils", {{1, 1, 0x40, 0x30}}, {}, {}, {}};
  sysUtils.Files = {{"SysUtils.pas", {{1, 0x48, 0x70, {{0x48, 50}, {0x50, 51}}}}}};
  sysUtils.Procs = {{"@SysUtils@Trim", 1, 0x50, 0x20}};
  TTd32BuilderModule main{"Main", {{1, 1, 0x80, 0x80}, {2, 1, 0x00, 0x10}}, {}, {}, {}};
  main.Files = {{"Main.pas", {{1, 0x90, 0x100, {{0x90, 100}, {0xA0, 101}}}, {2, 0x00, 0x10, {{0x00, 200}, {0x08, 201}}}}}};
  main.Procs = {{"@Main@Run", 1, 0x90, 0x70}, {"@Main@Main", 2, 0x00, 0x10}};
  td32.Modules = {system, sysUtils, main};
  return td32.Build();
}
