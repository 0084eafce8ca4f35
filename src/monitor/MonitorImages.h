// The two small images of the monitor page, kept as Base64 text and decoded on each request.
#pragma once

#include <string>
#include <string_view>

// A 1 x 26 GIF: the light grey-blue gradient behind the table's header cells.
std::string GradientGif();
// A 28 x 28 palette PNG of four 14 x 14 cells: dimmed play, active pause (top); active play,
// dimmed pause (bottom).
std::string PlayPausePng();

// Standard alphabet with "=" padding; anything else ends the decoding.
std::string Base64Decode(std::string_view text);
