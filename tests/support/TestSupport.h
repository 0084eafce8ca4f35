// Helpers shared by the tests: a scratch folder and the real-world fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  // The folder's path with a trailing delimiter.
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// The folder of real Delphi and C++Builder files, with a trailing "/", or empty when absent.
std::string RealFixturesDir();

// Skips the current test, saying why, when the real fixtures are absent.
#define REQUIRE_REAL_FIXTURES()                                                          \
  do {                                                                                   \
    if (RealFixturesDir().empty())                                                       \
      GTEST_SKIP() << "real fixtures not found (expected ../shared/fixtures/real beside " \
                      "the project)";                                                    \
  } while (0)

inline std::vector<uint8_t> ToBytes(std::string_view text) { return {text.begin(), text.end()}; }

// A file's bytes as text; empty when it cannot be read.
std::string FileText(const std::string& name);

// The message of the exception that calling raises, or "" when it raises none.
template <class F>
std::string ErrorOf(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}
