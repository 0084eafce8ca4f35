/*
 * Gives tests a scratch folder that lives as long as its object, the fixtures' location and
 * whole-file reading.
 */
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "foundation/FileSystem.h"

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter keeps names apart when two folders are made within one clock tick.
  fs::path dir = fs::temp_directory_path() /
                 ("tarvix-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(dir);
  std::u8string utf8 = dir.u8string();
  path_ = IncludeTrailingPathDelimiter(std::string(utf8.begin(), utf8.end()));
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // Reads path_ back as the UTF-8 the constructor stored; with ec, a failed removal is not thrown
  // out of the destructor.
  fs::remove_all(fs::path(reinterpret_cast<const char8_t*>(path_.c_str())), ec);
}

std::string RealFixturesDir() {
  std::string dir = TARVIX_FIXTURES_DIR;
  if (!DirectoryExists(dir)) return {};
  return IncludeTrailingPathDelimiter(dir);
}

std::string FileText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
