// SLZ: a fast LZ form found in "SLZ" string containers. Only its decoder is needed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Expands an SLZ stream to the length its header gives. Damaged data raises
// ECompressionError "SLZ decompression failed"; nothing outside the buffers is touched.
std::string SlzDecode(std::span<const uint8_t> stream);
