/*
 * Streams a results container through an XML writer into a newly created file, closing the writer
 * last.
 */
#include "results/ResultsXml.h"

#include "foundation/Streams.h"
#include "results/ProfilingData.h"
#include "results/XMLWriter.h"

void SaveResultsAsXML(const TProfilingData& data, const std::string& fileName) {
  TFileStream file(fileName, TFileMode::Create);
  TXMLWriter writer(file);
  data.WriteToFiler(writer);
  writer.Close();
}
