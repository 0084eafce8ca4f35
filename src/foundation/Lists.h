// General containers: lists of 32-bit and of 64-bit integers, an owning object list, and a
// string list holding an object per string. Their stream forms live with the value streams.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"

// A growable list of integers of one width.
template <class TValue>
class TIntegerListOf {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TValue operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
  TValue& operator[](int index) { return items_.at(static_cast<size_t>(index)); }
  int Add(TValue value) {
    items_.push_back(value);
    return Count() - 1;
  }
  void Clear() { items_.clear(); }
  // New entries read 0.
  void SetCount(int count) { items_.resize(static_cast<size_t>(std::max(count, 0)), 0); }
  void Reserve(int capacity) { items_.reserve(static_cast<size_t>(std::max(capacity, 0))); }
  void Sort() { std::sort(items_.begin(), items_.end()); }
  void SortAndRemoveDuplicates() {
    Sort();
    items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
  }
  int IndexOf(TValue value) const {
    auto it = std::find(items_.begin(), items_.end(), value);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  }
  const TValue* Data() const { return items_.data(); }
  std::vector<TValue>& Items() { return items_; }
  const std::vector<TValue>& Items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool operator==(const TIntegerListOf&) const = default;

 private:
  std::vector<TValue> items_;
};

using TIntegerList = TIntegerListOf<int32_t>;
// Samples and callers of any program (foundation/CodeAddress.h says how addresses are kept).
using TInt64List = TIntegerListOf<int64_t>;

// Owns its items: removing or clearing frees them.
template <class T>
class TObjectList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  T* operator[](int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  T* Items(int index) const { return (*this)[index]; }
  int Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return Count() - 1;
  }
  template <class U, class... Args>
  U* Emplace(Args&&... args) {
    auto item = std::make_unique<U>(std::forward<Args>(args)...);
    U* raw = item.get();
    items_.push_back(std::move(item));
    return raw;
  }
  void Delete(int index) { items_.erase(items_.begin() + index); }
  // Takes the item out of the list without freeing it.
  std::unique_ptr<T> Extract(int index) {
    std::unique_ptr<T> item = std::move(items_.at(static_cast<size_t>(index)));
    items_.erase(items_.begin() + index);
    return item;
  }
  void Clear() { items_.clear(); }
  void Reserve(int capacity) { items_.reserve(static_cast<size_t>(std::max(capacity, 0))); }
  int IndexOf(const T* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
  }
  template <class Less>
  void Sort(Less less) {
    std::sort(items_.begin(), items_.end(), [&](const auto& a, const auto& b) { return less(*a, *b); });
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

enum class TDuplicates { Ignore, Accept, Error };

// Strings with an object each. Keys are compared without regard to ASCII letter case. A
// sorted list keeps its order on Add and finds by binary search; its duplicates policy says
// what Add does with a string already present (Ignore returns the existing index). The list
// owns its objects only when OwnsObjects is set.
template <class T>
class TStringList {
 public:
  struct Item {
    std::string String;
    T* Object = nullptr;
  };

  TStringList() = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;
  ~TStringList() { Clear(); }

  bool OwnsObjects = false;
  TDuplicates Duplicates = TDuplicates::Ignore;

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const { return items_.at(static_cast<size_t>(index)).String; }
  T* Objects(int index) const { return items_.at(static_cast<size_t>(index)).Object; }
  void SetObject(int index, T* object) {
    Item& item = items_.at(static_cast<size_t>(index));
    if (OwnsObjects && item.Object != object) delete item.Object;
    item.Object = object;
  }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted) {
    if (sorted && !sorted_) SortItems();
    sorted_ = sorted;
  }

  int Add(std::string text, T* object = nullptr) {
    if (!sorted_) {
      items_.push_back({std::move(text), object});
      return Count() - 1;
    }
    int index;
    if (Find(text, index)) {
      if (Duplicates == TDuplicates::Ignore) {
        if (OwnsObjects && object != Objects(index)) delete object;
        return index;
      }
      if (Duplicates == TDuplicates::Error) {
        if (OwnsObjects) delete object;
        throw Exception("String list does not allow duplicates");
      }
    }
    items_.insert(items_.begin() + index, Item{std::move(text), object});
    return index;
  }

  // Sorted lists: binary search; index is where the string is or would go (the first of
  // equal keys). Unsorted lists: a linear search.
  bool Find(std::string_view text, int& index) const {
    if (!sorted_) {
      index = IndexOf(text);
      return index >= 0;
    }
    int low = 0, high = Count() - 1;
    bool found = false;
    while (low <= high) {
      int middle = (low + high) / 2;
      int c = CompareText(items_[static_cast<size_t>(middle)].String, text);
      if (c < 0) {
        low = middle + 1;
      } else {
        high = middle - 1;
        if (c == 0) found = true;
      }
    }
    index = low;
    return found;
  }

  int IndexOf(std::string_view text) const {
    if (sorted_) {
      int index;
      return Find(text, index) ? index : -1;
    }
    for (size_t i = 0; i < items_.size(); ++i)
      if (SameText(items_[i].String, text)) return static_cast<int>(i);
    return -1;
  }

  void Delete(int index) {
    if (OwnsObjects) delete items_.at(static_cast<size_t>(index)).Object;
    items_.erase(items_.begin() + index);
  }

  void Clear() {
    if (OwnsObjects)
      for (Item& item : items_) delete item.Object;
    items_.clear();
  }

  // Sorts an unsorted list once, stably, without making it a sorted list.
  void Sort() { SortItems(); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  void SortItems() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return CompareText(a.String, b.String) < 0; });
  }

  std::vector<Item> items_;
  bool sorted_ = false;
};
