// The "UCL" payload of the string container: UCL's NRV2E method, 8-bit bit buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Appends a length field n and the NRV2E level 3 stream of data to out, and returns true;
// returns false, leaving out as it was, when the library fails or the data does not shrink.
bool UclPack(std::span<const uint8_t> data, std::string& out);

// The bytes of a payload, or an empty string when it is too short, damaged, or does not
// expand to exactly the length its field gives.
std::string UclUnpack(std::span<const uint8_t> payload);
