/*
 * Holds the monitor page's images as Base64 constants and turns them into the bytes of a GIF and a
 * PNG through one decoder, with no files and no cached result.
 */
#include "monitor/MonitorImages.h"

#include <cstdint>

namespace {

constexpr std::string_view kGradGif =
    "R0lGODlhAQAaAPQAAPX3+/P2+vH0+fDz+O7x9+zw9uru9ent9Ofr8+Xq8uPp8eLn8ODm797k7tzj7dvh7Nng69ff6tXd6dTc6NLa59DZ"
    "5s7X5c3W5MvU48nT4gAAAAAAAAAAAAAAAAAAAAAAACwAAAAAAQAaAAAFFSAQCANRGAeSKAvTOA8USRNVWReWhQA7";

constexpr std::string_view kPlayPausePng =
    "iVBORw0KGgoAAAANSUhEUgAAABwAAAAcCAMAAABF0y+mAAAAElBMVEX////IyMiLChqAgIDw8PBgYGBcSJU/AAAAAXRSTlMAQObYZgAA"
    "AFFJREFUeNqt0UEKACEMA8Am+v83iytIK5iFYKCnuaRtRE1LidN6SvtHICO5ZiMkQiJsdAuJVfwL3Q//8g8Vv+Ib52LlYJRIibTRLSRW"
    "efOHnAGGtgVlfi21WAAAAABJRU5ErkJggg==";

// Returns the 6-bit value of a character, or -1 for one outside the alphabet, "=" included, which
// is what stops the decoder.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = Base64Value(c);
    if (v < 0) break;
    // For "TW", 19 and 22 make 12 bits: the top 8 give "M" and 4 wait for the next character. Bits
    // already written shift out harmlessly.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::string GradientGif() { return Base64Decode(kGradGif); }
std::string PlayPausePng() { return Base64Decode(kPlayPausePng); }
