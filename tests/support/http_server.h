#ifndef PIPKIN_TESTS_SUPPORT_HTTP_SERVER_H_
#define PIPKIN_TESTS_SUPPORT_HTTP_SERVER_H_

#include <libsoup/soup.h>

#include <map>
#include <string>
#include <vector>

#include "base/gobject_ptr.h"

namespace pipkin::testing {

// A web server on 127.0.0.1 for one test, served from the main loop.
class HttpServer {
 public:
  struct Response {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::string location;  // for redirects
    std::map<std::string, std::string> headers;
    // Not answered while the server lives, or until Release(): a page that
    // keeps loading.
    bool hang = false;
  };

  HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path) const;
  void Serve(const std::string& path, Response response);
  void ServePage(const std::string& path, const std::string& html);
  // A 302 to `target`.
  void ServeRedirect(const std::string& path, const std::string& target);

  // Answers the held requests for `path` with `response` and serves it so
  // from now on.
  void Release(const std::string& path, Response response);
  // Accepts WebSocket connections at `path`; each opening handshake joins
  // requests() as the path.
  void ServeWebSocket(const std::string& path);

  // The TCP connections taken so far, whatever came over them.
  int connections() const { return connections_; }
  // The paths asked for so far, in order.
  const std::vector<std::string>& requests() const { return requests_; }
  bool WasRequested(const std::string& path) const;

 private:
  static gboolean OnIncoming(GSocketService* service,
                             GSocketConnection* connection, GObject* source,
                             gpointer self);
  static void OnWebSocket(SoupServer* server, SoupServerMessage* message,
                          const char* path, SoupWebsocketConnection* socket,
                          gpointer self);
  static void Handle(SoupServer* server, SoupServerMessage* message,
                     const char* path, GHashTable* query, gpointer self);
  static void Answer(SoupServerMessage* message, const Response& response);

  GObjectPtr<SoupServer> server_;
  GObjectPtr<GSocketService> listener_;
  SignalConnection incoming_;
  unsigned port_ = 0;
  int connections_ = 0;
  std::map<std::string, Response> responses_;
  std::vector<std::string> requests_;
  struct Held {
    std::string path;
    GObjectPtr<SoupServerMessage> message;
  };
  std::vector<Held> hanging_;
  std::vector<GObjectPtr<SoupWebsocketConnection>> sockets_;
};

}  // namespace pipkin::testing

#endif  // PIPKIN_TESTS_SUPPORT_HTTP_SERVER_H_
