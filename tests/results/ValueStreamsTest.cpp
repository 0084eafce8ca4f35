/*
 * Checks how objects and lists turn into tagged binary bytes and back, mostly against bytes
 * spelled out in hexadecimal. Small stored classes write their fields in a fixed order and read
 * them back in the same order; a holder class sends its items through the object list form, which
 * finds classes by name in a registry. The fixture fills that registry before the tests of a suite
 * run. Later tests use the same classes for Assign, Clone, strings, streams and the clipboard,
 * whose installed store outlives a single call and is therefore reset at the end.
 */
#include <gtest/gtest.h>

#include <map>

#include "results/BinaryFiler.h"
#include "results/ValueStreams.h"
#include "ValueBytes.h"

namespace {

// A stored class with one value of each common kind.
class TTestItem : public TClipBoardAble {
  TARVIX_STORED_CLASS(TTestItem)

 public:
  // The binary form keeps no field names, just a tag and a value for each field, so ReadFromFiler
  // must follow exactly this order. Number -3 and Text "x" become 02 00 for the version, 02 FD for
  // the number and 06 01 78 for the text: tag, length, character.
  void WriteToFiler(TVirtualWriter& writer) const override {
    writer.WriteVersion(0);
    writer.WriteInteger("Number", Number);
    writer.WriteString("Text", Text);
  }
  void ReadFromFiler(TVirtualReader& reader) override {
    // The version is checked before a field is touched: version 1 raises an error that begins with
    // the class name passed here, and Number and Text keep their values.
    ReadArchiveVersion(reader, ClassName());
    Number = reader.ReadInteger("Number");
    Text = reader.ReadString("Text");
  }
  int32_t Number = 0;
  std::string Text;
};

// Stores no version, so its whole body is one byte: 08 for false, 09 for true.
class TOtherItem : public TLoadSaveAble {
  TARVIX_STORED_CLASS(TOtherItem)

 public:
  void WriteToFiler(TVirtualWriter& writer) const override { writer.WriteBoolean("Flag", Flag); }
  void ReadFromFiler(TVirtualReader& reader) override { Flag = reader.ReadBoolean("Flag"); }
  bool Flag = false;
};

// Derives from TTestItem: Assign treats it as another class.
class TDerivedItem : public TTestItem {
  // Both filer methods are inherited, so the stored fields look like those of a TTestItem and the
  // class name alone tells the two apart.
  TARVIX_STORED_CLASS(TDerivedItem)
};

// Holds a list of items of any stored class.
class TItemHolder : public TLoadSaveAble {
  TARVIX_STORED_CLASS(TItemHolder)

 public:
  // The list is the whole body. The 02 00 that opens a stored holder is the version of the list,
  // not of the holder, so the same bytes can go straight to ReadObjectList.
  void WriteToFiler(TVirtualWriter& writer) const override { WriteObjectList(writer, Items); }
  void ReadFromFiler(TVirtualReader& reader) override { ReadObjectList(reader, Items); }
  TObjectList<TReadWriteAble> Items;
};

std::unique_ptr<TTestItem> MakeItem(int32_t number, std::string text) {
  auto item = std::make_unique<TTestItem>();
  item->Number = number;
  item->Text = std::move(text);
  return item;
}

// Registers the two classes that list items are looked up by. GoogleTest calls SetUpTestSuite once
// per suite and ObjectListDamage inherits it, so a run of both suites registers each class twice;
// registration has to bear that.
class ValueStreamsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterStoredClass<TTestItem>();
    RegisterStoredClass<TOtherItem>();
  }
};

// The count is a tagged integer, but the values after it carry no tags: 02 02 announces two, then
// 01 00 00 00 is 1 and FF FF FF FF is -1, low byte first. An empty list is its count alone.
TEST_F(ValueStreamsTest, IntegerListFormIsCountThenOneRawBlock) {
  TIntegerList list;
  list.Add(1);
  list.Add(-1);
  std::vector<uint8_t> bytes = Written([&](auto& w) { WriteIntegerList(w, list); });
  EXPECT_EQ(bytes, Hex("02 02 01 00 00 00 FF FF FF FF"));
  EXPECT_EQ(Written([](auto& w) { WriteIntegerList(w, TIntegerList()); }), Hex("02 00"));

  TMemoryStream stream(bytes);
  TBinaryReader reader(stream);
  TIntegerList read;
  read.Add(99);  // replaced, not appended to
  ReadIntegerList(reader, read);
  EXPECT_EQ(read, list);
}

// The three inputs announce 2147483647 values with four bytes left, a count of -1, and two values
// with bytes for one. Each must end in EReadError.
TEST_F(ValueStreamsTest, IntegerListCountBeyondTheDataIsRefused) {
  for (const char* hex : {"04 FF FF FF 7F 01 02 03 04", "02 FF", "02 02 01 00 00 00"}) {
    TMemoryStream stream(Hex(hex));
    TBinaryReader reader(stream);
    TIntegerList list;
    EXPECT_THROW(ReadIntegerList(reader, list), EReadError) << hex;
  }
}

// Raw samples: at width 32 exactly the integer list form, at width 64 eight bytes a value.
TEST_F(ValueStreamsTest, AddressListFormFollowsTheAddressWidth) {
  struct TCase {
    TAddressWidth Width;
    std::vector<int64_t> Values;
    const char* Bytes;
  } cases[] = {
      {TAddressWidth::Bits32, {0x401000, -1}, "02 02 00 10 40 00 FF FF FF FF"},
      {TAddressWidth::Bits64, {0x140001000, 0x7FFB12345678}, "02 02 00 10 00 40 01 00 00 00 78 56 34 12 FB 7F 00 00"},
      {TAddressWidth::Bits64, {}, "02 00"},
  };
  for (const TCase& c : cases) {
    TInt64List list;
    list.Items() = c.Values;
    std::vector<uint8_t> bytes = Written([&](auto& w) {
      // The bytes do not record the address width, so writer and reader must be given the same
      // one. At width 32 the value -1 shrinks to FF FF FF FF and has to come back as -1, not as
      // 4294967295.
      w.AddressWidth = c.Width;
      WriteAddressList(w, list);
    });
    EXPECT_EQ(bytes, Hex(c.Bytes)) << c.Bytes;
    TMemoryStream stream(bytes);
    TBinaryReader reader(stream);
    reader.AddressWidth = c.Width;
    TInt64List read;
    read.Add(99);  // replaced, not appended to
    ReadAddressList(reader, read);
    EXPECT_EQ(read, list) << c.Bytes;
  }
  // Two 64-bit values announced, twelve bytes there.
  TMemoryStream stream(Hex("02 02 00 10 00 40 01 00 00 00 78 56 34 12"));
  TBinaryReader reader(stream);
  // The width decides the outcome: two values need sixteen bytes here, while at width 32 eight
  // would be enough.
  reader.AddressWidth = TAddressWidth::Bits64;
  TInt64List list;
  EXPECT_THROW(ReadAddressList(reader, list), EReadError);
}

TEST_F(ValueStreamsTest, ObjectListNamesEachClassOnceThenNumbersIt) {
  // Items A, B, A, empty slot: class names first time, class numbers after.
  TItemHolder holder;
  holder.Items.Add(MakeItem(1, "a"));
  holder.Items.Add(std::make_unique<TOtherItem>());
  holder.Items.Add(MakeItem(2, "b"));
  holder.Items.Add(nullptr);
  std::string bytes = holder.SaveToString();
  // After version 0 and the list start 01, the first item brings its class name, which thereby
  // gets number 0; TOtherItem gets number 1. The third item starts with 02 00, class number 0,
  // instead of a name. The empty slot is 08 followed by the integer 0, and the last 00 closes the
  // list.
  EXPECT_EQ(ToBytes(bytes), Hex("02 00 01"
                                " 06 09 'TTestItem' 02 00 02 01 06 01 'a'"
                                " 06 0A 'TOtherItem' 08"
                                " 02 00 02 00 02 02 06 01 'b'"
                                " 08 02 00"
                                " 00"));

  TItemHolder read;
  // This item must be gone after loading; were the list appended to, the count below would be 5.
  read.Items.Add(MakeItem(7, "old"));
  read.LoadFromString(bytes);
  ASSERT_EQ(read.Items.Count(), 4);
  auto* first = dynamic_cast<TTestItem*>(read.Items[0]);
  auto* third = dynamic_cast<TTestItem*>(read.Items[2]);
  // Stops the test here if a cast failed, since the next lines dereference both pointers.
  ASSERT_TRUE(first && third);
  EXPECT_EQ(first->Number, 1);
  EXPECT_EQ(third->Text, "b");
  EXPECT_NE(dynamic_cast<TOtherItem*>(read.Items[1]), nullptr);
  EXPECT_EQ(read.Items[3], nullptr);
}

// One damaged holder: Why labels a failure, Bytes is in the notation of Hex, and Message is the
// complete error text expected.
struct TBrokenListCase {
  const char* Why;
  const char* Bytes;
  const char* Message;
};

class ObjectListDamage : public ValueStreamsTest, public testing::WithParamInterface<TBrokenListCase> {};

// Loading goes through LoadFromString of the holder, so the error has to travel out of the nested
// list and item reads with its text unchanged.
TEST_P(ObjectListDamage, IsRefusedWithItsError) {
  std::vector<uint8_t> bytes = Hex(GetParam().Bytes);
  TItemHolder holder;
  EXPECT_EQ(ErrorOf([&] { holder.LoadFromString(std::string(bytes.begin(), bytes.end())); }), GetParam().Message)
      << GetParam().Why;
}

// Past the first case, each input has a valid list start, 02 00 01, so the damage lies in what
// follows. With one class named, number 0 is the only one in use and 02 01 is refused. Tag 86 is
// the string tag 06 with its top bit set, reported in decimal as 134.
INSTANTIATE_TEST_SUITE_P(
    Errors, ObjectListDamage,
    testing::Values(
        TBrokenListCase{"version 1", "02 01 01 00", "ObjectList.ReadFromFiler : unknown archive version 1"},
        TBrokenListCase{"class number before any class", "02 00 01 02 00 00",
                        " ObjectList detected a broken item persistence."},
        TBrokenListCase{"class number not yet met", "02 00 01 06 0A 'TOtherItem' 09 02 01 00",
                        " ObjectList detected a broken item persistence."},
        TBrokenListCase{"negative class number", "02 00 01 02 FF 00", " ObjectList detected a broken item persistence."},
        TBrokenListCase{"an item tag of another kind", "02 00 01 05 00",
                        " ObjectList detected a broken item persistence."},
        TBrokenListCase{"a raw value an owning list cannot hold", "02 00 01 08 04 00 10 40 00 00",
                        " ObjectList detected a broken item persistence."},
        TBrokenListCase{"an unknown class", "02 00 01 06 05 'TNope' 00", "Class TNope not found"},
        TBrokenListCase{"top bit set on a string tag", "02 00 01 86 00 00",
                        "TBinaryReader, read type error: expected vaString, encountered tag 134"},
        TBrokenListCase{"list never closed", "02 00 01 06 0A 'TOtherItem' 09",
                        "TBinaryReader, read error: the data ends inside a value"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The class is registered and its item well formed, so the lookup succeeds; the refusal comes from
// the element type of the receiving list.
TEST_F(ValueStreamsTest, TypedListRefusesItemsOfAnotherClass) {
  // A TOtherItem where only TTestItem may stand.
  TItemHolder holder;
  holder.Items.Add(std::make_unique<TOtherItem>());
  TMemoryStream stream(ToBytes(holder.SaveToString()));
  TBinaryReader reader(stream);
  TObjectList<TTestItem> typed;
  EXPECT_EQ(ErrorOf([&] { ReadObjectList(reader, typed); }), " ObjectList detected a broken item persistence.");
}

// A found class comes back as a factory that makes a new object when called. An unknown name
// throws instead of giving null.
TEST_F(ValueStreamsTest, RegistryFindsClassesWhateverTheLetterCase) {
  EXPECT_NE(FindStoredClass("ttestitem"), nullptr);
  EXPECT_THROW(FindStoredClass("TTestItemX"), EClassNotFound);
  EXPECT_NE(dynamic_cast<TTestItem*>(FindStoredClass("TTestItem")().get()), nullptr);
}

TEST_F(ValueStreamsTest, AssignCopiesOnlyFromExactlyTheSameClass) {
  auto source = MakeItem(42, "\xC3\xA9t\xC3\xA9");
  TTestItem target;
  target.Assign(source.get());
  EXPECT_EQ(target.Number, 42);
  EXPECT_EQ(target.Text, source->Text);
  // Assigning an object to itself must leave its values intact.
  target.Assign(&target);
  EXPECT_EQ(target.Number, 42);

  TOtherItem other;
  TDerivedItem derived;
  EXPECT_EQ(ErrorOf([&] { target.Assign(nullptr); }), "TTestItem.Assign: got a nil!");
  EXPECT_EQ(ErrorOf([&] { target.Assign(&other); }), "TTestItem.Assign: got wrong class type : TOtherItem!");
  EXPECT_EQ(ErrorOf([&] { target.Assign(&derived); }), "TTestItem.Assign: got wrong class type : TDerivedItem!");
  // The rule holds in both directions: a base object is no valid source for a derived one either.
  EXPECT_THROW(derived.Assign(&target), EConvertError);
}

// The copy takes the class of the object, not of the pointer: a TDerivedItem held as TTestItem is
// cloned as TDerivedItem. A null source gives a null copy.
TEST_F(ValueStreamsTest, CloneMakesTheSameClassWithTheSameValues) {
  std::unique_ptr<TTestItem> derived = std::make_unique<TDerivedItem>();
  derived->Number = 5;
  std::unique_ptr<TTestItem> copy = Clone(derived.get());
  EXPECT_NE(dynamic_cast<TDerivedItem*>(copy.get()), nullptr);
  EXPECT_EQ(copy->Number, 5);
  EXPECT_EQ(Clone<TTestItem>(nullptr), nullptr);
}

TEST_F(ValueStreamsTest, StringsAndStreamsCarryTheBareBinaryForm) {
  auto item = MakeItem(-3, "x");
  EXPECT_EQ(ToBytes(item->SaveToString()), Hex("02 00 02 FD 06 01 'x'"));
  TTestItem read;
  read.Number = 9;
  read.LoadFromString("");
  EXPECT_EQ(read.Number, 9);  // nothing to read: unchanged
  TMemoryStream stream(Hex("FF 02 00 02 07 06 00"));
  // Loading starts at the current position, so the leading FF is skipped. The rest is version 0,
  // number 7 and a text of length 0.
  stream.SetPosition(1);
  read.LoadFromStream(stream);
  EXPECT_EQ(read.Number, 7);
  EXPECT_EQ(ErrorOf([&] { read.LoadFromString(std::string("\x02\x01", 2)); }),
            "TTestItem.ReadFromFiler : unknown archive version 1");
}

// A clipboard kept in memory, as the user interface would install one.
class TMemoryClipboard : public TClipboardStore {
 public:
  void SetData(const std::string& formatName, const std::string& bytes) override { Formats[formatName] = bytes; }
  // A missing format gives nullopt, which differs from a format stored with no bytes.
  std::optional<std::string> GetData(const std::string& formatName) override {
    auto found = Formats.find(formatName);
    if (found == Formats.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::string, std::string> Formats;
};

TEST_F(ValueStreamsTest, ClipboardCopiesUnderTheClassFormat) {
  auto item = MakeItem(11, "clip");
  EXPECT_THROW(item->CopyToClipboard(), Exception);  // no clipboard installed
  TMemoryClipboard clipboard;
  // The store is passed as a pointer to a local object, so it must be uninstalled before this test
  // returns.
  SetClipboardStore(&clipboard);
  item->CopyToClipboard();
  EXPECT_EQ(item->ClipboardFormatName(), "CF_TTestItem");
  EXPECT_EQ(clipboard.Formats.count("CF_TTestItem"), 1u);
  TTestItem pasted;
  pasted.PasteFromClipboard();
  EXPECT_EQ(pasted.Text, "clip");
  // The format name follows the object's own class, so the TTestItem data on the clipboard is not
  // offered to a TDerivedItem.
  TDerivedItem other;
  other.Number = 1;
  other.PasteFromClipboard();  // no data of its own format: unchanged
  EXPECT_EQ(other.Number, 1);
  // Without this the installed pointer would outlive the clipboard. The check at the top, that
  // copying throws, also relies on no store being installed.
  SetClipboardStore(nullptr);
}

}  // namespace
