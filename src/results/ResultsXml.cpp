#include "foundation/Streams.h"
#include "results/UProfilingData.h"
#include "results/UXMLStreamer.h"

void SaveResultsAsXML(const TProfilingData& data, const std::string& fileName) {
  TFileStream file(fileName, TFileMode::Create);
  TXMLWriter writer(file);
  data.WriteToFiler(writer);
  writer.Close();
}
