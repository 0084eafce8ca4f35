// The value-stream framework. A stored object writes its values one after another through
// an abstract writer and reads them back in the same order through an abstract reader; the
// names given with the values are for writers that show them (XML), the binary form binds by
// order alone. Also: the class registry used to recreate objects by class name, the stream
// forms of the integer list and of the object list, in-memory copies, and stored files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/CodeAddress.h"
#include "foundation/Exceptions.h"
#include "foundation/Lists.h"
#include "foundation/Streams.h"

TARVIX_EXCEPTION_CLASS(EClassNotFound, EFilerException);

// The tag byte in front of each value of the binary form.
enum TValueType : uint8_t {
  vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue,
  vaBinary, vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString,
  vaInt64, vaUTF8String, vaDouble,
};

// "vaInt32" for 4; a byte outside the enumeration is named by its number.
std::string ValueTypeName(uint8_t tag);

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  bool operator==(const TGUID&) const = default;
};

class TReadWriteAble;

// A writer or a reader works on a stream it neither owns nor closes.
class TVirtualFiler {
 public:
  explicit TVirtualFiler(TStream& stream) : stream_(stream) {}
  virtual ~TVirtualFiler() = default;
  TVirtualFiler(const TVirtualFiler&) = delete;
  TVirtualFiler& operator=(const TVirtualFiler&) = delete;

  TStream& Stream() const { return stream_; }
  virtual const char* ClassName() const = 0;

  // How wide the code addresses among the values are. A results container sets it for its
  // own values; the address forms below follow it.
  TAddressWidth AddressWidth = TAddressWidth::Bits32;

 protected:
  TStream& stream_;
};

// Strings are UTF-8 text; an empty class name means none.
class TVirtualWriter : public TVirtualFiler {
 public:
  using TVirtualFiler::TVirtualFiler;

  virtual void WriteBinary(std::string_view name, const void* buffer, size_t size) = 0;
  virtual void WriteVersion(int32_t version) = 0;
  virtual void WriteInteger(std::string_view name, int32_t value) = 0;
  virtual void WriteInt64(std::string_view name, int64_t value) = 0;
  virtual void WriteBoolean(std::string_view name, bool value) = 0;
  virtual void WriteChar(std::string_view name, char16_t value) = 0;
  // 8-bit bytes, stored as they are.
  virtual void WriteAnsiString(std::string_view name, std::string_view bytes) = 0;
  // The bytes from the stream's position to its end.
  virtual void WriteStream(std::string_view name, TStream& stream) = 0;
  virtual void WriteString(std::string_view name, std::string_view text) = 0;
  virtual void WriteWideString(std::string_view name, std::string_view text) = 0;
  // Currency: a 64-bit integer scaled by 10000.
  virtual void WriteCurrency(std::string_view name, int64_t value) = 0;
  virtual void WriteSingle(std::string_view name, float value) = 0;
  virtual void WriteFloat(std::string_view name, double value) = 0;
  // Days since 30 December 1899.
  virtual void WriteDate(std::string_view name, double value) = 0;
  virtual void WriteGUID(std::string_view name, const TGUID& value) = 0;
  virtual void BeginList(std::string_view name) = 0;
  virtual void EndList() = 0;
  virtual void BeginObject(std::string_view name, std::string_view className) = 0;
  virtual void EndObject() = 0;
};

// Every read that meets a value of another kind raises EReadError; running out of data
// raises EReadError too, never reads past it.
class TVirtualReader : public TVirtualFiler {
 public:
  using TVirtualFiler::TVirtualFiler;

  virtual void ReadBinary(std::string_view name, void* buffer, size_t size) = 0;
  virtual uint8_t PeekTag() = 0;
  virtual int32_t ReadVersion() = 0;
  virtual int32_t ReadInteger(std::string_view name) = 0;
  virtual int64_t ReadInt64(std::string_view name) = 0;
  virtual bool ReadBoolean(std::string_view name) = 0;
  virtual char16_t ReadChar(std::string_view name) = 0;
  virtual std::string ReadAnsiString(std::string_view name) = 0;
  virtual std::string ReadString(std::string_view name) = 0;
  virtual std::string ReadWideString(std::string_view name) = 0;
  virtual int64_t ReadCurrency(std::string_view name) = 0;
  virtual float ReadSingle(std::string_view name) = 0;
  virtual double ReadFloat(std::string_view name) = 0;
  virtual double ReadDate(std::string_view name) = 0;
  virtual TGUID ReadGUID(std::string_view name) = 0;
  virtual void ReadListBegin(std::string_view name) = 0;
  virtual void ReadListEnd() = 0;
  // True when the next value is the end of a list; consumes nothing.
  virtual bool EndOfList() = 0;
  virtual void ReadObjectBegin(std::string_view name) = 0;
  virtual void ReadObjectEnd() = 0;
  // No value follows: what older files end with where newer ones may hold more.
  bool EndOfData() const { return stream_.Position() >= stream_.Size(); }
};

// Reads a version and refuses any but 0 with
// EFilerException "<className>.ReadFromFiler : unknown archive version <n>".
void ReadArchiveVersion(TVirtualReader& reader, std::string_view className);

// Declares the class name and the virtual constructor of a concrete stored class.
#define TARVIX_STORED_CLASS(Name)                                                         \
 public:                                                                                  \
  static constexpr const char* StaticClassName = #Name;                                   \
  const char* ClassName() const override { return #Name; }                                \
  std::unique_ptr<TReadWriteAble> NewInstance() const override { return std::make_unique<Name>(); }

// An object with a stream form.
class TReadWriteAble {
 public:
  TReadWriteAble() = default;
  virtual ~TReadWriteAble() = default;
  TReadWriteAble(const TReadWriteAble&) = delete;
  TReadWriteAble& operator=(const TReadWriteAble&) = delete;

  virtual const char* ClassName() const = 0;
  // The virtual constructor: a fresh object of this object's class.
  virtual std::unique_ptr<TReadWriteAble> NewInstance() const = 0;

  virtual void WriteToFiler(TVirtualWriter& writer) const = 0;
  virtual void ReadFromFiler(TVirtualReader& reader) = 0;
  virtual void ReadNamed(std::string_view name, TVirtualReader& reader);
  void WriteNamed(std::string_view name, TVirtualWriter& writer) const;

  // Copies the values of an object of exactly this class through the binary form.
  // EConvertError "<class>.Assign: got a nil!" or "<class>.Assign: got wrong class type : <other>!".
  void Assign(const TReadWriteAble* source);
};

class TFileOperations;

// The refusal of a file whose header is not its class's.
inline constexpr const char* kInvalidFileHeader = "Invalid File IDHeader";

// A stored object that also goes to strings, streams and files. A file holds FileHeader,
// then either the binary form compressed as an RW1 block stream, or FileHeader once more
// followed by the binary form.
class TLoadSaveAble : public TReadWriteAble {
 public:
  virtual bool IsCompressed() const { return false; }
  virtual std::string FileHeader() const { return {}; }

  // The binary form alone: no header, no compression.
  virtual std::string SaveToString() const;
  // An empty string leaves the object as it is.
  virtual void LoadFromString(std::string_view bytes);
  virtual void SaveToStream(TStream& stream) const;
  virtual void LoadFromStream(TStream& stream);

  // Writes under a temporary name, flushes it, keeps the old file as the backup
  // (BackupFileName) and only then gives the new file its name.
  virtual void SaveToFile(const std::string& fileName) const;
  // A missing file leaves the object as it is. A wrong header raises "Invalid File IDHeader".
  virtual void LoadFromFile(const std::string& fileName);
  // Loading a file: reads the header at its start, checks it and returns it. A class whose
  // files come in more than one format overrides it to accept each of them.
  virtual std::string ReadFileHeader(TStream& file) const;
  // Loading a file: the values that follow the header (LoadFromStream). A class whose files
  // come in more than one format may check here that the values are of the header's.
  virtual void LoadFileValues(TStream& values, const std::string& header);
  // SaveToFile through the given file operations (tests make them fail).
  void SaveToFileVia(const std::string& fileName, TFileOperations& files) const;
  // LoadFromFile of a file's bytes.
  void LoadFromFileBytes(std::span<const uint8_t> bytes);
};

// The clipboard itself belongs to the user interface, which installs one; without it the
// clipboard operations raise an error.
class TClipboardStore {
 public:
  virtual ~TClipboardStore() = default;
  virtual void SetData(const std::string& formatName, const std::string& bytes) = 0;
  // Nothing when the clipboard holds no data of that format.
  virtual std::optional<std::string> GetData(const std::string& formatName) = 0;
};
// Not owned; nullptr removes it.
void SetClipboardStore(TClipboardStore* store);

// A stored object that can be copied to and pasted from the clipboard, under the format
// "CF_" + its class name.
class TClipBoardAble : public TLoadSaveAble {
 public:
  virtual std::string ClipboardFormatName() const;
  // Copies; what cutting removes is up to the class.
  virtual void CutToClipboard();
  virtual void CopyToClipboard() const;
  // Leaves the object as it is when the clipboard holds no data of its format.
  virtual void PasteFromClipboard();
};

// A new object of the source's class holding the same values; nullptr for nullptr.
template <class T>
std::unique_ptr<T> Clone(const T* source) {
  if (source == nullptr) return nullptr;
  std::unique_ptr<TReadWriteAble> made = source->NewInstance();
  made->Assign(source);
  return std::unique_ptr<T>(static_cast<T*>(made.release()));
}

template <class T>
std::unique_ptr<T> CreateFromFile(const std::string& fileName) {
  auto made = std::make_unique<T>();
  made->LoadFromFile(fileName);
  return made;
}

// The class registry: stored classes by name, letter case ignored.
using TStoredClassFactory = std::unique_ptr<TReadWriteAble> (*)();
void RegisterStoredClass(std::string_view className, TStoredClassFactory factory);
template <class T>
void RegisterStoredClass() {
  RegisterStoredClass(T::StaticClassName, [] { return std::unique_ptr<TReadWriteAble>(std::make_unique<T>()); });
}
// EClassNotFound "Class <name> not found".
TStoredClassFactory FindStoredClass(std::string_view className);

// The integer list form.
void WriteIntegerList(TVirtualWriter& writer, const TIntegerList& list);
void ReadIntegerList(TVirtualReader& reader, TIntegerList& list);

// Code addresses kept as sample values (foundation/CodeAddress.h), as wide as the filer's
// AddressWidth: 4 bytes (read back sign-extended) or 8, little-endian. Writing a value at
// width 32 that is no 32-bit address raises EWriteError rather than cutting it.
size_t AddressValueSize(TAddressWidth width);
uint8_t* PutAddressValue(uint8_t* at, int64_t value, TAddressWidth width);
const uint8_t* GetAddressValue(const uint8_t* at, int64_t& value, TAddressWidth width);
// One named value: WriteInteger at width 32, WriteInt64 at width 64.
void WriteAddressValue(TVirtualWriter& writer, std::string_view name, int64_t value);
int64_t ReadAddressValue(TVirtualReader& reader, std::string_view name);
// A list of addresses: at width 32 exactly the integer list form; at width 64 "Count", then
// the values, 8 bytes each in the binary form, or a list of WriteInt64 for other writers.
void WriteAddressList(TVirtualWriter& writer, const TInt64List& list);
void ReadAddressList(TVirtualReader& reader, TInt64List& list);

// The object list form. An empty slot is stored as a raw value 0.
template <class T>
void WriteObjectList(TVirtualWriter& writer, const TObjectList<T>& list);
// Empties the list, then adds the items read. Items of a class that is not a T, and raw
// values other than 0 (an owning list cannot hold them), raise the broken-item error.
template <class T>
void ReadObjectList(TVirtualReader& reader, TObjectList<T>& list);

// -- implementation of the object list templates -----------------------------------------

namespace xclasses_detail {
// Walks the items of any object list for the writer.
struct TItemSource {
  int Count;
  const void* List;
  const TReadWriteAble* (*Item)(const void* list, int index);
};
// Receives the items the reader makes; false when the item does not fit the list.
struct TItemSink {
  void* List;
  void (*Clear)(void* list);
  bool (*Add)(void* list, std::unique_ptr<TReadWriteAble> item);
};
void WriteObjectItems(TVirtualWriter& writer, const TItemSource& items);
void ReadObjectItems(TVirtualReader& reader, const TItemSink& sink);
}  // namespace xclasses_detail

template <class T>
void WriteObjectList(TVirtualWriter& writer, const TObjectList<T>& list) {
  xclasses_detail::TItemSource items{list.Count(), &list, [](const void* l, int i) -> const TReadWriteAble* {
                                       return (*static_cast<const TObjectList<T>*>(l))[i];
                                     }};
  xclasses_detail::WriteObjectItems(writer, items);
}

template <class T>
void ReadObjectList(TVirtualReader& reader, TObjectList<T>& list) {
  xclasses_detail::TItemSink sink{
      &list, [](void* l) { static_cast<TObjectList<T>*>(l)->Clear(); },
      [](void* l, std::unique_ptr<TReadWriteAble> item) {
        auto* list = static_cast<TObjectList<T>*>(l);
        if (item == nullptr) {
          list->Add(nullptr);
          return true;
        }
        T* typed = dynamic_cast<T*>(item.get());
        if (typed == nullptr) return false;
        item.release();
        list->Add(std::unique_ptr<T>(typed));
        return true;
      }};
  xclasses_detail::ReadObjectItems(reader, sink);
}
