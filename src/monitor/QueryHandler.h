// Request handlers: classes derived from TQueryHandler, registered with a server through a
// class object that answers the class-level questions before an instance is made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DateTime.h"
#include "monitor/HTTPRequest.h"

class THTTPServer;

// What a handler answers: a content type (empty: the handler's default) and the bytes.
struct TContentData {
  std::string ContentType;
  std::string Data;

  // The text as UTF-8, typed "text/<kind>" with "; charset=utf-8" only for non-ASCII data.
  void SetText(std::string_view kind, std::string_view utf8);
  // "text/html", with "; charset=utf-8" only for non-ASCII data.
  void SetHTML(std::string_view utf8);
  void SetXML(std::string_view utf8);
};

bool HoldsNonAscii(std::string_view bytes);

class TQueryHandler {
 public:
  virtual ~TQueryHandler() = default;
  virtual const char* ClassName() const { return "TQueryHandler"; }

  // Class-level defaults; a derived class hides them with its own static members.
  static void ClassRegistered(THTTPServer&) {}
  static bool KeepLooking() { return false; }
  static bool AcceptsExtension(std::string_view) { return false; }

  // Fills in status (preset to 200) and content (empty).
  virtual void Execute(int& status, TContentData& content);

  // Set before Execute.
  const THTTPRequest* Request = nullptr;
  std::string Params;
  int Port = 0;
  // Read back after Execute.
  int CacheDuration = 0;
  std::string CORS;
  std::string DefaultContentType = "text/html; charset=utf-8";
  std::optional<TDateTime> LastModified;  // local time
  std::vector<std::string> ExtraHeaders;
  bool AllowCompression = false;
};

// The class-level operations of one handler class.
class TQueryHandlerClass {
 public:
  virtual ~TQueryHandlerClass() = default;
  virtual void Registered(THTTPServer& server) const = 0;
  // Given the decoded path; by default asks AcceptsExtension with the path's extension.
  virtual bool AcceptsPath(std::string_view path) const = 0;
  virtual bool KeepLooking() const = 0;
  virtual std::unique_ptr<TQueryHandler> Create() const = 0;
};

// The class object of handler class T. T's static members answer the class-level questions;
// the factory makes instances (by default T's default constructor).
template <class T>
class THandlerClassOf : public TQueryHandlerClass {
 public:
  using TFactory = std::function<std::unique_ptr<T>()>;
  explicit THandlerClassOf(TFactory factory = [] { return std::make_unique<T>(); })
      : factory_(std::move(factory)) {}

  void Registered(THTTPServer& server) const override { T::ClassRegistered(server); }
  bool AcceptsPath(std::string_view path) const override {
    if constexpr (requires { T::AcceptsPath(path); })
      return T::AcceptsPath(path);
    else
      return T::AcceptsExtension(PathExtension(path));
  }
  bool KeepLooking() const override { return T::KeepLooking(); }
  std::unique_ptr<TQueryHandler> Create() const override { return factory_(); }

 private:
  TFactory factory_;
};
