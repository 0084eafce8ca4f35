/*
 * Builds repeatable inputs for the codec tests and converts between text and bytes. The generators
 * are seeded by constants or the caller, so equal arguments give equal bytes.
 */
#include "CodecTestData.h"

#include <random>

TBytes RandomBytes(size_t count, uint32_t salt) {
  std::mt19937 generator(salt);
  TBytes bytes(count);
  // The raw engine output is used because its sequence is fixed by the C++ standard, while library
  // distributions may differ between implementations.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator() >> 24);
  return bytes;
}

TBytes TextLikeBytes(size_t count) {
  static const char* const kWords[] = {"System", ".pas", "SysUtils", "0001:", "00401000", " ",
                                       "Line numbers for ", "TForm1.", "Button1Click", "\r\n",
                                       "Classes", "segment .text", "Forms"};
  std::mt19937 generator(7);
  std::string text;
  while (text.size() < count) text += kWords[generator() % std::size(kWords)];
  // The last word may overshoot, so the cut makes the size exact.
  text.resize(count);
  return BytesOf(text);
}

TBytes BytesOf(std::string_view text) { return TBytes(text.begin(), text.end()); }

std::string_view AsText(const TBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

const std::vector<std::string>& RealCodecInputs() {
  static const std::vector<std::string> kFiles = {
      "delphi7-package/dbxoodbc70.map", "delphi7-package/dbxoodbc70.jdbg",
      "delphi-xe2-package/dbxoodbc160.map", "delphi7-vcl-app/Project1.map",
      "large-jdbg/dbxoodbc.jdbg"};
  return kFiles;
}
