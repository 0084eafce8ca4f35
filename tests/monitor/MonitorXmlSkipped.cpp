// Stands in for the XML read-back tests where pugixml is missing, saying so.
#include <gtest/gtest.h>

TEST(MonitorDocumentsXml, NeedsPugixml) {
  GTEST_SKIP() << "pugixml not found (Debian package libpugixml-dev): the monitor's XML and page "
                  "are not read back with an XML parser";
}
