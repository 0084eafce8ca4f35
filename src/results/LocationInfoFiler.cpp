/*
 * Writes a location as one named object of five values and reads it back. Both functions use the
 * same names in the same order, so a field changed in one has to change in the other.
 */
#include "results/LocationInfoFiler.h"

#include "results/ValueStreams.h"

void WriteLocationInfo(TVirtualWriter& writer, const TAddrLocationInfo& location) {
  writer.BeginObject("LocationInfo", {});
  writer.WriteString("Module", location.Module);
  writer.WriteString("Unit", location.Unit);
  writer.WriteString("Proc", location.Proc);
  writer.WriteString("Source", location.Source);
  writer.WriteInteger("Line", location.Line);
  writer.EndObject();
}

void ReadLocationInfo(TVirtualReader& reader, TAddrLocationInfo& location) {
  reader.ReadObjectBegin("LocationInfo");
  location.Module = reader.ReadString("Module");
  location.Unit = reader.ReadString("Unit");
  location.Proc = reader.ReadString("Proc");
  location.Source = reader.ReadString("Source");
  location.Line = reader.ReadInteger("Line");
  reader.ReadObjectEnd();
}
