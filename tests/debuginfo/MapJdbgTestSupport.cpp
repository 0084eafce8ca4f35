/*
 * Holds the MAP text that most of these tests share and turns MAP text into JDBG bytes, so that
 * readers of both formats can be run on one input. JdbgOf passes the text through the generator,
 * and the tests compare the resulting lookups as TLookup values, which the output operator prints
 * when they differ.
 */
#include "MapJdbgTestSupport.h"

#include <ostream>

#include "debuginfo/JdbgGenerator.h"
#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"

const char* const kSmallMap = R"(
 Start         Length     Name                   Class
 0001:00401000 00000100H .text                   CODE
 0002:00402000 00000020H .itext                  ICODE
 0003:00403000 00000010H .data                   DATA


Detailed map of segments

 0001:00000000 00000040 C=CODE     S=.text    G=(none)   M=System   ACBP=A9
 0001:00000040 00000030 C=CODE     S=.text    G=(none)   M=SysUtils ACBP=A9
 0001:00000080 00000080 C=CODE     S=.text    G=(none)   M=Main     ACBP=A9
 0002:00000000 00000010 C=ICODE    S=.itext   G=(none)   M=Main     ACBP=A9
 0003:00000000 00000010 C=DATA     S=.data    G=DGROUP   M=System   ACBP=A9


  Address             Publics by Name

 0001:00000000       System.TObject.Create


  Address             Publics by Value

 0001:00000000       System.TObject.Create
 0001:00000010       System.@GetMem
 0001:00000050       SysUtils.Trim
 0001:00000090       Main.Run
 0002:00000000       Main.Main
 0003:00000000       System.TlsIndex


Line numbers for System(System.pas) segment .text

    10 0001:00000004    11 0001:00000010    12 0001:00000020

Line numbers for SysUtils(SysUtils.pas) segment .text

    50 0001:00000048    51 0001:00000050

Line numbers for Main(Main.pas) segment .text

   100 0001:00000090   101 0001:000000A0

Line numbers for Main(Main.pas) segment .itext

   200 0002:00000000   201 0002:00000008

Bound resource files

Main.res


Program entry point at 0002:00000000
)";

// Offsets and distances print in hexadecimal and the line in decimal; the stream is left in
// decimal.
std::ostream& operator<<(std::ostream& out, const TLookup& l) {
  return out << "{" << l.Unit << " @" << std::hex << l.UnitStart << ", " << l.Proc << " +" << l.ProcDistance << ", "
             << l.Source << ", " << std::dec << l.Line << " +" << std::hex << l.LineDistance << std::dec << "}";
}

std::string JdbgOf(std::string_view mapText, std::string_view moduleName) {
  TBinDebugGenerator generator(Bytes(mapText), moduleName);
  // The checksum has to be in place before the bytes are copied out, as the tests assert FormatOk
  // on the result.
  generator.SetChecksum();
  auto bytes = generator.DataStream().Bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
