#include "monitor/HTTPReply.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "codecs/Gzip.h"
#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"

namespace {

constexpr size_t kMinCompressedBody = 201;

// The date-time of 1 January 1970, 00:00.
constexpr double kUnixEpoch = 25569.0;

void RunDispatch(const THTTPRequest& request, const THandlerRegistry& handlers,
                 const TDispatchSettings& settings, THTTPReply& reply, bool& handled) {
  if (handlers.Empty()) return;
  const TQueryHandlerClass* handlerClass = handlers.Find(DecodedPath(request.URL));
  if (!handlerClass) return;
  std::unique_ptr<TQueryHandler> handler = handlerClass->Create();
  handler->Request = &request;
  handler->Params = URLParams(request.URL);
  handler->Port = settings.Port;
  handler->CacheDuration = reply.CacheDuration;
  handler->CORS = settings.AllowCORS;
  int status = 200;
  TContentData content;
  handler->Execute(status, content);
  reply.Status = status;
  reply.ContentType = content.ContentType.empty() ? handler->DefaultContentType : content.ContentType;
  for (const std::string& line : handler->ExtraHeaders) reply.ExtraHeaders += line + "\r\n";
  reply.CacheDuration = handler->CacheDuration;
  reply.CORS = handler->CORS;
  if (handler->LastModified) reply.LastModifiedUnix = LocalDateTimeToUnix(*handler->LastModified);
  reply.Body = std::move(content.Data);
  reply.AllowCompression = handler->AllowCompression;
  handled = true;
}

}  // namespace

void THandlerRegistry::Register(std::unique_ptr<TQueryHandlerClass> handlerClass) {
  std::lock_guard<std::mutex> guard(lock_);
  classes_.push_back(std::move(handlerClass));
}

bool THandlerRegistry::Empty() const {
  std::lock_guard<std::mutex> guard(lock_);
  return classes_.empty();
}

const TQueryHandlerClass* THandlerRegistry::Find(std::string_view decodedPath) const {
  std::lock_guard<std::mutex> guard(lock_);
  const TQueryHandlerClass* found = nullptr;
  for (const auto& c : classes_) {
    if (!c->AcceptsPath(decodedPath)) continue;
    found = c.get();
    if (!c->KeepLooking()) break;
  }
  return found;
}

THTTPReply BuildReply(const THTTPRequest& request, const THandlerRegistry& handlers,
                      const TDispatchSettings& settings) {
  THTTPReply reply;
  if (request.Method == "OPTIONS") {
    reply.ExtraHeaders = "Allow: HEAD, OPTIONS, GET, POST\r\n";
    return reply;
  }
  if (static_cast<int64_t>(request.Body.size()) < request.ContentLength) {
    reply.Status = 400;
    reply.Body = "Incorrect content data length expected " + std::to_string(request.ContentLength) +
                 " received " + std::to_string(request.Body.size()) + "\r\n" + request.Body;
    return reply;
  }
  bool handled = false;
  try {
    if (settings.RunHandler)
      settings.RunHandler([&] { RunDispatch(request, handlers, settings, reply, handled); });
    else
      RunDispatch(request, handlers, settings, reply, handled);
    if (!handled) {
      reply = THTTPReply();
      reply.Status = 404;
      reply.Body = "Not found : " + URLDecode(request.URL);
    }
  } catch (const Exception& e) {
    reply = THTTPReply();
    reply.Status = 400;
    reply.Body = std::string(e.ClassName()) + " : " + e.Message();
  } catch (const std::exception& e) {
    reply = THTTPReply();
    reply.Status = 400;
    reply.Body = std::string("Exception : ") + e.what();
  } catch (...) {
    reply = THTTPReply();
    reply.Status = 400;
    reply.Body = "Exception : unknown error";
  }
  return reply;
}

void CompressReply(THTTPReply& reply, const THTTPRequest& request) {
  static const char* const kCompressed[] = {"image/jpeg", "image/gif", "image/png",
                                            "application/x-compressed"};
  if (!reply.AllowCompression || reply.Body.size() < kMinCompressedBody) return;
  if (LowerCase(request.AcceptEncoding).find("gzip") == std::string::npos) return;
  for (const char* type : kCompressed)
    if (SameText(reply.ContentType, type)) return;
  reply.Body = GzipCompress(reply.Body);
  reply.ContentEncoding = "gzip";
}

bool ReplySendsBody(const THTTPReply& reply, const THTTPRequest& request) {
  return request.Method != "HEAD" && reply.Status != 304;
}

std::string FormatReplyHeader(const THTTPReply& reply, const THTTPRequest& request,
                              const std::string& serverName, bool keepAlive, int64_t nowUnix) {
  std::string h;
  h.reserve(256 + reply.ExtraHeaders.size());
  h += "HTTP/1.0 " + std::to_string(reply.Status) + " OK\r\n";
  if (!serverName.empty()) h += "Server : " + serverName + "\r\n";
  if (reply.Status != 304) {
    h += "Content-Type: " + reply.ContentType + "\r\n";
    if (!reply.ContentEncoding.empty()) h += "Content-Encoding: " + reply.ContentEncoding + "\r\n";
    h += "Content-Length: " + std::to_string(reply.Body.size()) + "\r\n";
  }
  if (request.HasOrigin && !reply.CORS.empty())
    h += "Access-Control-Allow-Origin: " + reply.CORS + "\r\n";
  if (reply.Status < 300 || reply.Status >= 500) {
    if (reply.CacheDuration == 0) {
      h += "Expires: 0\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
    } else if (reply.CacheDuration < 0) {
      h += "Expires: 0\r\n";
    } else {
      h += "Expires: " + HTTPDate(nowUnix + reply.CacheDuration) + "\r\n";
      h += "Cache-Control: max-age=" + std::to_string(reply.CacheDuration) + "\r\n";
    }
    if (reply.LastModifiedUnix) h += "Last-Modified: " + HTTPDate(*reply.LastModifiedUnix) + "\r\n";
  }
  if (!keepAlive)
    h += "Connection: close\r\n";
  else if (request.HasVia)
    h += "Proxy-Connection: keep-alive\r\n";
  else
    h += "Connection: keep-alive\r\n";
  h += reply.ExtraHeaders;
  h += "\r\n";
  return h;
}

std::string HTTPDate(int64_t unixSeconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
  int64_t secs = unixSeconds - days * 86400;
  // Civil date from days since 1970-01-01 (a Thursday).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
  return Format("%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", kDays[weekday], static_cast<int>(d),
                kMonths[m - 1], static_cast<int>(y), static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
}

int64_t UnixNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

int64_t LocalDateTimeToUnix(TDateTime local) {
  TDateTimeParts p = DecodeDateTime(local);
  std::tm tm{};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t != static_cast<std::time_t>(-1)) return static_cast<int64_t>(t);
  // Outside the C library's range: take the date as UTC.
  return static_cast<int64_t>(std::floor((local - kUnixEpoch) * 86400.0 + 0.5));
}
