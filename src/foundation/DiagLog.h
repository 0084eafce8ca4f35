// The program's diagnostic log: worker code and unattended runs write here, never to the
// screen. The sink is the program's choice; by default lines go to standard error.
#pragma once

#include <functional>
#include <string_view>

using TDiagLogSink = std::function<void(std::string_view line)>;

void DiagLog(std::string_view line);
// Replaces the sink; returns the previous one. An empty sink restores the default.
TDiagLogSink SetDiagLogSink(TDiagLogSink sink);
