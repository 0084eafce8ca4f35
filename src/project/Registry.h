// The current user's registry as the settings use it: string values under key paths
// relative to HKEY_CURRENT_USER ("Software\Morvane\Tarvix", with backslashes).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TRegistry {
 public:
  virtual ~TRegistry() = default;
  // The value as stored, when the key can be opened for reading and the value is a string
  // (REG_SZ, or REG_EXPAND_SZ taken without expansion); nothing otherwise.
  virtual std::optional<std::string> ReadString(const std::string& key, const std::string& name) = 0;
  // Creates the key when needed; false when it cannot be written.
  virtual bool WriteString(const std::string& key, const std::string& name, const std::string& value) = 0;
  // The names of the key's values, in the registry's order; none when the key is missing.
  virtual std::vector<std::string> ValueNames(const std::string& key) = 0;
  // Removes every value of the key, keeping the key.
  virtual void ClearValues(const std::string& key) = 0;
};

// HKEY_CURRENT_USER on Windows; elsewhere an empty registry of the process's own.
std::unique_ptr<TRegistry> CreateUserRegistry();

// A registry held in memory, for tests and for systems without one. Key paths compare
// without regard to case, as the registry's do; value names too.
class TMemoryRegistry final : public TRegistry {
 public:
  std::optional<std::string> ReadString(const std::string& key, const std::string& name) override;
  bool WriteString(const std::string& key, const std::string& name, const std::string& value) override;
  std::vector<std::string> ValueNames(const std::string& key) override;
  void ClearValues(const std::string& key) override;

  // A value of another type than a string, which reads as nothing.
  void WriteOther(const std::string& key, const std::string& name);

 private:
  struct TValue {
    std::string Name;
    std::optional<std::string> Text;  // nothing for a value of another type
  };
  std::map<std::string, std::vector<TValue>> keys_;  // by lower-cased key path
};
