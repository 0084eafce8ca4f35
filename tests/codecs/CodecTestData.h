// Inputs shared by the codec tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<uint8_t>;

// Bytes that no LZ codec can shrink, the same on every run for a given salt.
TBytes RandomBytes(size_t count, uint32_t salt);
// Text that repeats words at varying distances, as MAP files do.
TBytes TextLikeBytes(size_t count);
TBytes BytesOf(std::string_view text);
std::string_view AsText(const TBytes& bytes);

// The real MAP and JDBG files the codecs must carry (relative to RealFixturesDir()).
const std::vector<std::string>& RealCodecInputs();
