// The in-memory registry behaves as the real one does where the settings rely on it.
#include <gtest/gtest.h>

#include "project/Registry.h"

namespace {

TEST(MemoryRegistry, KeysAndNamesIgnoreCaseAndOtherTypesReadAsNothing) {
  TMemoryRegistry registry;
  EXPECT_FALSE(registry.ReadString("Software\\Morvane\\Tarvix", "A"));
  registry.WriteString("Software\\Morvane\\Tarvix", "Name", "one");
  registry.WriteString("SOFTWARE\\morvane\\tarvix", "NAME", "two");
  // The second write replaced the first value, since its differently cased key and name lead to
  // the same entry; ValueNames still lists the spelling used first, "Name". A leading backslash in
  // the path makes no difference either.
  EXPECT_EQ(registry.ReadString("\\Software\\Morvane\\Tarvix", "name"), "two");
  EXPECT_EQ(registry.ValueNames("Software\\Morvane\\Tarvix"), std::vector<std::string>{"Name"});
  // Overwriting the string with a value of another type leaves nothing for ReadString to return.
  registry.WriteOther("Software\\Morvane\\Tarvix", "Name");
  EXPECT_FALSE(registry.ReadString("Software\\Morvane\\Tarvix", "Name"));
  registry.ClearValues("Software\\Morvane\\Tarvix");
  EXPECT_TRUE(registry.ValueNames("Software\\Morvane\\Tarvix").empty());
}

}  // namespace
