// The XML export of a results container.
#pragma once

#include <string>

class TProfilingData;

// Writes the container as an XML document, replacing any file of that name.
void SaveResultsAsXML(const TProfilingData& data, const std::string& fileName);
