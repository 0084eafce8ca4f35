/*
 * Passes log lines to a replaceable sink under one mutex, which stays locked while the sink runs;
 * a sink must therefore not call DiagLog or SetDiagLogSink itself.
 */
#include "foundation/DiagLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

TDiagLogSink& Sink() {
  // Built on first use, so static initialisers elsewhere can already log.
  static TDiagLogSink sink;
  return sink;
}

void DefaultSink(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

void DiagLog(std::string_view line) {
  std::lock_guard<std::mutex> lock(LogMutex());
  if (Sink()) Sink()(line);
  else DefaultSink(line);
}

TDiagLogSink SetDiagLogSink(TDiagLogSink sink) {
  std::lock_guard<std::mutex> lock(LogMutex());
  TDiagLogSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}
