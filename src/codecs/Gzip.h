// Gzip framing over zlib's deflate, for HTTP replies and exported profiles.
#pragma once

#include <string>
#include <string_view>

// The data as one gzip member at zlib's default level. Raises Exception when zlib fails.
std::string GzipCompress(std::string_view data);
