/*
 * Stores objects as a sequence of values and recreates them, in memory, in files and on the
 * clipboard. Strings, files and clipboard data all pass through SaveToStream and LoadFromStream,
 * which run an object's WriteToFiler and ReadFromFiler over the binary form. Object lists also
 * record class names, from which the registry finds the factories on reading, so a class has to be
 * registered before a list holding it is read. Integer and address lists have a compact block for
 * binary filers and a value-by-value form for others. Since the binary form binds by order, each
 * reading function must mirror its writing counterpart.
 */
#include "results/ValueStreams.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "codecs/Rw1Stream.h"
#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"
#include "foundation/SafeSave.h"
#include "foundation/StrUtils.h"
#include "results/BinaryFiler.h"

namespace {

// Indexed by the tag byte, so the order must stay that of TValueType, from vaNull at 0 to vaDouble
// at 21.
const char* const kValueTypeNames[] = {
    "vaNull", "vaList", "vaInt8", "vaInt16", "vaInt32", "vaExtended", "vaString", "vaIdent",
    "vaFalse", "vaTrue", "vaBinary", "vaSet", "vaLString", "vaNil", "vaCollection", "vaSingle",
    "vaCurrency", "vaDate", "vaWString", "vaInt64", "vaUTF8String", "vaDouble",
};

const char kBrokenItem[] = " ObjectList detected a broken item persistence.";

// Makes names that differ only in letter case one key of the registry.
struct TCaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};

// Lock guards Classes, for registration as well as lookup.
struct TClassRegistry {
  std::mutex Lock;
  std::map<std::string, TStoredClassFactory, TCaseInsensitiveLess> Classes;
};

// The static is built on the first call, so classes can be registered during static initialization
// of other source files, whatever the order.
TClassRegistry& Registry() {
  static TClassRegistry registry;
  return registry;
}

// Not owned: whoever installs a store must keep it alive until it is replaced or removed.
TClipboardStore* clipboardStore = nullptr;

TClipboardStore& Clipboard() {
  if (clipboardStore == nullptr) throw Exception("The clipboard is not available");
  return *clipboardStore;
}

}  // namespace

std::string ValueTypeName(uint8_t tag) {
  if (tag < std::size(kValueTypeNames)) return kValueTypeNames[tag];
  return Format("tag %u", static_cast<unsigned>(tag));
}

// The name is printed with an explicit length because a string_view need not end in a zero.
void ReadArchiveVersion(TVirtualReader& reader, std::string_view className) {
  int32_t version = reader.ReadVersion();
  if (version != 0)
    throw EFilerException(Format("%.*s.ReadFromFiler : unknown archive version %d",
                                 static_cast<int>(className.size()), className.data(), version));
}

// -- TReadWriteAble -------------------------------------------------------------------------

void TReadWriteAble::WriteNamed(std::string_view name, TVirtualWriter& writer) const {
  // The object's values stand between the begin and end calls, and ReadNamed expects the same
  // bracketing.
  writer.BeginObject(name, ClassName());
  WriteToFiler(writer);
  writer.EndObject();
}

void TReadWriteAble::ReadNamed(std::string_view name, TVirtualReader& reader) {
  reader.ReadObjectBegin(name);
  ReadFromFiler(reader);
  reader.ReadObjectEnd();
}

void TReadWriteAble::Assign(const TReadWriteAble* source) {
  if (source == nullptr) throw EConvertError(Format("%s.Assign: got a nil!", ClassName()));
  // Compares the dynamic types exactly. A derived class may write more values than its base reads,
  // and values bound by order would then no longer line up.
  if (typeid(*source) != typeid(*this))
    throw EConvertError(Format("%s.Assign: got wrong class type : %s!", ClassName(), source->ClassName()));
  if (source == this) return;
  TMemoryStream stream;
  TBinaryWriter writer(stream);
  source->WriteToFiler(writer);
  // Writing leaves the position at the end; without the rewind the reader would find no values.
  stream.SetPosition(0);
  TBinaryReader reader(stream);
  ReadFromFiler(reader);
}

// -- TLoadSaveAble: strings and streams -----------------------------------------------------

std::string TLoadSaveAble::SaveToString() const {
  // Uses the virtual SaveToStream, so a class that overrides it changes its string, clipboard and
  // file forms together.
  TMemoryStream stream;
  SaveToStream(stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

void TLoadSaveAble::LoadFromString(std::string_view bytes) {
  if (bytes.empty()) return;
  TReadOnlyMemoryStream stream({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  LoadFromStream(stream);
}

void TLoadSaveAble::SaveToStream(TStream& stream) const {
  TBinaryWriter writer(stream);
  WriteToFiler(writer);
}

// Reading begins where the stream stands. LoadFromFileBytes depends on this to have the header
// already behind it.
void TLoadSaveAble::LoadFromStream(TStream& stream) {
  TBinaryReader reader(stream);
  ReadFromFiler(reader);
}

// -- TClipBoardAble -------------------------------------------------------------------------

void SetClipboardStore(TClipboardStore* store) { clipboardStore = store; }

std::string TClipBoardAble::ClipboardFormatName() const { return std::string("CF_") + ClassName(); }

void TClipBoardAble::CutToClipboard() { CopyToClipboard(); }

void TClipBoardAble::CopyToClipboard() const { Clipboard().SetData(ClipboardFormatName(), SaveToString()); }

// Both missing and empty clipboard data leave the object unchanged, the latter through
// LoadFromString.
void TClipBoardAble::PasteFromClipboard() {
  std::optional<std::string> bytes = Clipboard().GetData(ClipboardFormatName());
  if (bytes) LoadFromString(*bytes);
}

// -- the class registry ---------------------------------------------------------------------

void RegisterStoredClass(std::string_view className, TStoredClassFactory factory) {
  TClassRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  // Registering a name again, in any letter case, replaces its factory.
  registry.Classes[std::string(className)] = factory;
}

// Returns the function pointer by value, so the factory is called after the lock has been
// released.
TStoredClassFactory FindStoredClass(std::string_view className) {
  TClassRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  auto found = registry.Classes.find(std::string(className));
  if (found == registry.Classes.end())
    throw EClassNotFound(
        Format("Class %.*s not found", static_cast<int>(className.size()), className.data()));
  return found->second;
}

// -- list forms -----------------------------------------------------------------------------

void WriteIntegerList(TVirtualWriter& writer, const TIntegerList& list) {
  writer.WriteInteger("Count", list.Count());
  // An empty list consists of its Count alone, with no "Values" after it.
  if (list.Count() == 0) return;
  // The binary form takes the values as one block straight from the list's memory; other writers
  // get them one by one.
  if (dynamic_cast<TBinaryWriter*>(&writer) != nullptr) {
    writer.WriteBinary("Values", list.Data(), static_cast<size_t>(list.Count()) * sizeof(int32_t));
    return;
  }
  writer.BeginList("Values");
  for (int32_t value : list) writer.WriteInteger({}, value);
  writer.EndList();
}

void ReadIntegerList(TVirtualReader& reader, TIntegerList& list) {
  int32_t count = reader.ReadInteger("Count");
  if (auto* binary = dynamic_cast<TBinaryReader*>(&reader)) {
    // Worked out from the stored count before SetCount sizes the list by it.
    size_t bytes = binary->CheckedByteCount(count, sizeof(int32_t));
    list.SetCount(count);
    binary->ReadBinary("Values", list.Items().data(), bytes);
    return;
  }
  if (count < 0) throw EReadError(Format("%s, read error: negative count %d", reader.ClassName(), count));
  // Collected aside so that an error in mid-list leaves the caller's list as it was. The vector
  // grows with the values actually read, not with the count the data claims.
  std::vector<int32_t> values;
  if (count > 0) {
    reader.ReadListBegin("Values");
    for (int32_t i = 0; i < count; ++i) values.push_back(reader.ReadInteger({}));
    reader.ReadListEnd();
  }
  list.Items() = std::move(values);
}

// -- code addresses --------------------------------------------------------------------------

namespace {

// The low 32 bits of a value that holds a 32-bit address, sign-extended or not.
int32_t Value32(int64_t value) {
  // Accepts both ways of holding a 32-bit address. The address 0x80001000 may come as 2147487744
  // or, sign-extended, as -2147479552, and both give the same 32 bits.
  if (value < INT32_MIN || value > int64_t{UINT32_MAX})
    throw EWriteError(Format("The address %s does not fit in the results of a 32-bit program",
                             IntToHex(static_cast<uint64_t>(value), 16).c_str()));
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

size_t AddressValueSize(TAddressWidth width) { return width == TAddressWidth::Bits64 ? 8 : 4; }

// The caller provides room for AddressValueSize bytes. Returns the position after the value, so
// that calls can be chained through a block. At width 32, a value that does not fit raises its
// error before anything is stored.
uint8_t* PutAddressValue(uint8_t* at, int64_t value, TAddressWidth width) {
  if (width == TAddressWidth::Bits64)
    PutLe64(at, static_cast<uint64_t>(value));
  else
    PutLe32(at, static_cast<uint32_t>(Value32(value)));
  return at + AddressValueSize(width);
}

// At width 32, the cast through int32_t extends the sign: the stored bits 0x80001000 come back as
// -2147479552, even if they were written from 2147487744.
const uint8_t* GetAddressValue(const uint8_t* at, int64_t& value, TAddressWidth width) {
  if (width == TAddressWidth::Bits64)
    value = static_cast<int64_t>(GetLe64(at));
  else
    value = static_cast<int32_t>(GetLe32(at));
  return at + AddressValueSize(width);
}

void WriteAddressValue(TVirtualWriter& writer, std::string_view name, int64_t value) {
  if (writer.AddressWidth == TAddressWidth::Bits64)
    writer.WriteInt64(name, value);
  else
    writer.WriteInteger(name, Value32(value));
}

int64_t ReadAddressValue(TVirtualReader& reader, std::string_view name) {
  if (reader.AddressWidth == TAddressWidth::Bits64) return reader.ReadInt64(name);
  // Widening the int32_t extends the sign here too, so single values and blocks read back alike.
  return reader.ReadInteger(name);
}

void WriteAddressList(TVirtualWriter& writer, const TInt64List& list) {
  writer.WriteInteger("Count", list.Count());
  if (list.Count() == 0) return;
  if (dynamic_cast<TBinaryWriter*>(&writer) != nullptr) {
    // Three addresses take 12 bytes at width 32 and 24 at width 64. The block is filled before any
    // of it is written, so an address that does not fit raises its error with only Count written.
    std::vector<uint8_t> block(static_cast<size_t>(list.Count()) * AddressValueSize(writer.AddressWidth));
    uint8_t* at = block.data();
    for (int64_t value : list) at = PutAddressValue(at, value, writer.AddressWidth);
    writer.WriteBinary("Values", block.data(), block.size());
    return;
  }
  writer.BeginList("Values");
  for (int64_t value : list) WriteAddressValue(writer, {}, value);
  writer.EndList();
}

void ReadAddressList(TVirtualReader& reader, TInt64List& list) {
  int32_t count = reader.ReadInteger("Count");
  if (auto* binary = dynamic_cast<TBinaryReader*>(&reader)) {
    size_t bytes = binary->CheckedByteCount(count, AddressValueSize(reader.AddressWidth));
    // The bytes are decoded into a separate vector, and the list is replaced only after the whole
    // block has been read.
    std::vector<uint8_t> block(bytes);
    binary->ReadBinary("Values", block.data(), bytes);
    std::vector<int64_t> values(static_cast<size_t>(count));
    const uint8_t* at = block.data();
    for (int64_t& value : values) at = GetAddressValue(at, value, reader.AddressWidth);
    list.Items() = std::move(values);
    return;
  }
  if (count < 0) throw EReadError(Format("%s, read error: negative count %d", reader.ClassName(), count));
  std::vector<int64_t> values;
  if (count > 0) {
    reader.ReadListBegin("Values");
    for (int32_t i = 0; i < count; ++i) values.push_back(ReadAddressValue(reader, {}));
    reader.ReadListEnd();
  }
  list.Items() = std::move(values);
}

namespace xclasses_detail {

// An object list stores, before each item, its class: by name the first time a class
// occurs in the list (then numbered 0, 1, ... in order of appearance), by that number
// afterwards. An empty slot is a boolean followed by the raw value 0.
void WriteObjectItems(TVirtualWriter& writer, const TItemSource& items) {
  writer.WriteVersion(0);
  writer.BeginList("Items");
  // A class's position here is its ClassID. Items of classes A, B, A are stored as name "A", item,
  // name "B", item, number 0, item. Empty slots take no number.
  std::vector<std::string_view> classes;
  for (int i = 0; i < items.Count; ++i) {
    const TReadWriteAble* item = items.Item(items.List, i);
    if (item == nullptr) {
      writer.WriteBoolean("IsObject", false);
      writer.WriteInteger("RawValue", 0);
      continue;
    }
    std::string_view className = item->ClassName();
    auto known = std::find(classes.begin(), classes.end(), className);
    if (known == classes.end()) {
      writer.WriteString("ClassName", className);
      classes.push_back(className);
    } else {
      writer.WriteInteger("ClassID", static_cast<int32_t>(known - classes.begin()));
    }
    item->WriteNamed("Item", writer);
  }
  writer.EndList();
}

// The tag of the next value tells what comes: an integer is the number of a class already seen, a
// string names a new class, and a boolean marks an empty slot. The factories are kept in the order
// of their names, which reproduces the writer's numbering.
void ReadObjectItems(TVirtualReader& reader, const TItemSink& sink) {
  // Checked before the list is cleared, so an unknown version leaves the old items in place.
  ReadArchiveVersion(reader, "ObjectList");
  sink.Clear(sink.List);
  reader.ReadListBegin("Items");
  std::vector<TStoredClassFactory> classes;
  while (!reader.EndOfList()) {
    std::unique_ptr<TReadWriteAble> item;
    switch (reader.PeekTag() & 0x7F) {
      case vaInt8:
      case vaInt16:
      case vaInt32: {
        int32_t classId = reader.ReadInteger("ClassID");
        // A number may refer only to a class named earlier in this same list: after two names,
        // just 0 and 1 are valid.
        if (classId < 0 || static_cast<size_t>(classId) >= classes.size()) throw EReadError(kBrokenItem);
        item = classes[static_cast<size_t>(classId)]();
        break;
      }
      case vaString:
      case vaLString:
      case vaUTF8String:
        // An unregistered name raises EClassNotFound before it can take a number.
        classes.push_back(FindStoredClass(reader.ReadString("ClassName")));
        item = classes.back()();
        break;
      case vaFalse:
      case vaTrue:
        reader.ReadBoolean("IsObject");
        if (reader.ReadInteger("RawValue") != 0) throw EReadError(kBrokenItem);
        if (!sink.Add(sink.List, nullptr)) throw EReadError(kBrokenItem);
        // An empty slot has no values to read, so the steps after the switch are skipped.
        continue;
      default:
        throw EReadError(kBrokenItem);
    }
    // The list owns the item before it is read. The binary form adds nothing around an
    // item, so it is read without ReadNamed.
    TReadWriteAble* added = item.get();
    // Fails when the made object is not of the list's item type. On success the object itself
    // stays where it is and only its ownership moves, so added remains valid.
    if (!sink.Add(sink.List, std::move(item))) throw EReadError(kBrokenItem);
    // If this raises an error, the partly read item stays in the list along with those before it.
    added->ReadFromFiler(reader);
  }
  reader.ReadListEnd();
}

}  // namespace xclasses_detail

// -- TLoadSaveAble: files ---------------------------------------------------------------------

namespace {

// A file: FileHeader; then, compressed, an RW1 block stream holding the binary form, or,
// uncompressed, FileHeader once more and the binary form.
void CheckFileHeader(TStream& file, const std::string& header) {
  // A class without a header has nothing to compare, and no bytes are consumed.
  if (header.empty()) return;
  std::string found(header.size(), '\0');
  // A file shorter than the header is refused like one with a different header. On success the
  // stream stands just after the header.
  if (file.Read(found.data(), found.size()) != found.size() || found != header)
    throw EReadError(kInvalidFileHeader);
}

}  // namespace

void TLoadSaveAble::SaveToFile(const std::string& fileName) const {
  SaveToFileVia(fileName, DefaultFileOperations());
}

// The whole file is put together in memory first, so an error while writing the values or
// compressing them comes before SafeSaveFile is given anything to save.
void TLoadSaveAble::SaveToFileVia(const std::string& fileName, TFileOperations& files) const {
  std::string header = FileHeader();
  TMemoryStream contents;
  contents.WriteBuffer(header.data(), header.size());
  if (IsCompressed()) {
    TMemoryStream values;
    SaveToStream(values);
    CompressStream(&values, &contents);
  } else {
    contents.WriteBuffer(header.data(), header.size());
    SaveToStream(contents);
  }
  SafeSaveFile(fileName, contents.Bytes(), files);
}

void TLoadSaveAble::LoadFromFile(const std::string& fileName) {
  // Returns without an error, so a caller that needs to tell a missing file from a loaded one must
  // check for itself.
  if (!FileExists(fileName)) return;
  // Read whole and at once, letting others read and write the file meanwhile.
  TFileStream file(fileName, TFileMode::OpenReadShared);
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
  file.ReadBuffer(bytes.data(), bytes.size());
  LoadFromFileBytes(bytes);
}

std::string TLoadSaveAble::ReadFileHeader(TStream& file) const {
  std::string header = FileHeader();
  CheckFileHeader(file, header);
  return header;
}

// The header plays no part here; it is passed for overrides that tell formats apart.
void TLoadSaveAble::LoadFileValues(TStream& values, const std::string& header) { LoadFromStream(values); }

// Runs in file order: ReadFileHeader moves past the header, then the values are unpacked or the
// second header is checked, and LoadFileValues reads the rest. IsCompressed chooses the layout
// here as it does when saving.
void TLoadSaveAble::LoadFromFileBytes(std::span<const uint8_t> bytes) {
  TReadOnlyMemoryStream file(bytes);
  std::string header = ReadFileHeader(file);
  if (IsCompressed()) {
    TMemoryStream values;
    DeCompressStream(&file, &values);
    // Unpacking leaves the position after the last byte written, while LoadFileValues reads from
    // the current one.
    values.SetPosition(0);
    LoadFileValues(values, header);
  } else {
    // Compared with the header that ReadFileHeader returned, so a class accepting several formats
    // needs the same one twice. With a header of 5 bytes, the values begin at byte 10.
    CheckFileHeader(file, header);
    LoadFileValues(file, header);
  }
}
