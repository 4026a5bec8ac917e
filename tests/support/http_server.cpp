/*
 * Answers HTTP requests and WebSocket handshakes on a loopback port from a table of responses
 * keyed by path. A socket service accepts each connection, counts it and passes its stream to the
 * SoupServer, which calls back with the parsed request; the callbacks log the path and answer,
 * hold or refuse it. All of this happens while the main loop runs, so a test that blocks without
 * running it gets no answers. The callbacks receive the object's plain address, so the object must
 * stay alive and in place while the loop can call them.
 */
#include "support/http_server.h"

#include <gio/gio.h>

#include <algorithm>
#include <stdexcept>

namespace pipkin::testing {

// Connections are taken here and handed to the server, so that each one
// is counted, also one that never sends a request the server could read
// (a TLS hello, or nothing at all).
HttpServer::HttpServer()
    : server_(GObjectPtr<SoupServer>::Adopt(
          soup_server_new("server-header", "pipkin-test", nullptr))),
      listener_(GObjectPtr<GSocketService>::Adopt(g_socket_service_new())) {
  // A null path makes this the handler for whatever path has no handler of its own.
  soup_server_add_handler(server_.get(), nullptr, Handle, this, nullptr);
  GError* error = nullptr;
  GObjectPtr<GInetAddress> loopback = GObjectPtr<GInetAddress>::Adopt(
      g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  // Port 0 lets the system choose a free port, so test programs running side by side do not
  // collide.
  GObjectPtr<GSocketAddress> address = GObjectPtr<GSocketAddress>::Adopt(
      g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* bound = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(listener_.get()),
                                     address.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                     &error)) {
    // The text is copied before the error that owns it is freed.
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot listen: " + message);
  }
  // The address asked for still says port 0; only the bound one carries the port chosen.
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  // Connected before the main loop can run again, so no connection is accepted uncounted.
  incoming_ = SignalConnection(listener_.get(), "incoming",
                               G_CALLBACK(OnIncoming), this);
  g_socket_service_start(listener_.get());
}

// Stopping the service only ends the accepting. The listening socket stays open until the listener
// is closed, after which the port refuses connections.
HttpServer::~HttpServer() {
  g_socket_service_stop(listener_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(listener_.get()));
  soup_server_disconnect(server_.get());
}

gboolean HttpServer::OnIncoming(GSocketService*, GSocketConnection* connection,
                                GObject*, gpointer self_pointer) {
  auto* self = static_cast<HttpServer*>(self_pointer);
  // Counted before the hand-over, so a connection counts whatever becomes of it there.
  ++self->connections_;
  GSocketAddress* local =
      g_socket_connection_get_local_address(connection, nullptr);
  GSocketAddress* remote =
      g_socket_connection_get_remote_address(connection, nullptr);
  soup_server_accept_iostream(self->server_.get(), G_IO_STREAM(connection),
                              local, remote, nullptr);
  // Both getters return a reference of the caller's, or null when the address cannot be read.
  if (local) g_object_unref(local);
  if (remote) g_object_unref(remote);
  // TRUE tells GIO the connection has been dealt with and stops further handlers of the signal.
  return TRUE;
}

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// A later call for the same path replaces the earlier response. Requests already held stay held;
// Release is what answers them.
void HttpServer::Serve(const std::string& path, Response response) {
  responses_[path] = std::move(response);
}

void HttpServer::ServePage(const std::string& path, const std::string& html) {
  Response response;
  response.body = html;
  Serve(path, std::move(response));
}

void HttpServer::ServeRedirect(const std::string& path,
                               const std::string& target) {
  Response response;
  response.status = 302;
  response.location = target;
  Serve(path, std::move(response));
}

void HttpServer::ServeWebSocket(const std::string& path) {
  // The two nulls set no origin and no subprotocols, so neither is a ground for turning a client
  // away.
  soup_server_add_websocket_handler(server_.get(), path.c_str(), nullptr,
                                    nullptr, OnWebSocket, this, nullptr);
}

void HttpServer::OnWebSocket(SoupServer*, SoupServerMessage*, const char* path,
                             SoupWebsocketConnection* socket,
                             gpointer self_pointer) {
  auto* self = static_cast<HttpServer*>(self_pointer);
  // Goes into the same list as ordinary requests, so WasRequested covers handshakes too.
  self->requests_.push_back(path);
  // Kept open while the server lives; the handler holds no reference.
  g_object_ref(socket);
  self->sockets_.push_back(GObjectPtr<SoupWebsocketConnection>::Adopt(socket));
}

// Compares whole paths without the query, which libsoup hands over separately: a request for
// "/a?x=1" is found as "/a".
bool HttpServer::WasRequested(const std::string& path) const {
  return std::find(requests_.begin(), requests_.end(), path) != requests_.end();
}

void HttpServer::Handle(SoupServer*, SoupServerMessage* message,
                        const char* path, GHashTable*, gpointer self_pointer) {
  auto* self = static_cast<HttpServer*>(self_pointer);
  // Logged before the lookup, so paths answered with 404 and requests left hanging show up in
  // requests() too.
  self->requests_.push_back(path);
  auto found = self->responses_.find(path);
  if (found == self->responses_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  const Response& response = found->second;
  if (response.hang) {
    // Adopt takes over a reference, so one is added for it; the message must outlive this callback
    // to be answered later.
    g_object_ref(message);
    self->hanging_.push_back(
        {path, GObjectPtr<SoupServerMessage>::Adopt(message)});
    // Without the pause, libsoup would send a reply as soon as the handler returns.
    soup_server_message_pause(message);
    return;
  }
  Answer(message, response);
}

// Stores the response first, then answers from the stored copy, since the parameter has been moved
// from. With two requests held for "/slow" and one for "/other", both of the first are answered
// and the third stays held. A response with `hang` set still answers those held now, but holds
// later ones.
void HttpServer::Release(const std::string& path, Response response) {
  responses_[path] = std::move(response);
  std::erase_if(hanging_, [&](Held& held) {
    if (held.path != path) return false;
    Answer(held.message.get(), responses_[path]);
    // Resumes the paused message once its answer is complete; the bytes go out as the main loop
    // runs.
    soup_server_message_unpause(held.message.get());
    return true;
  });
}

// Later steps win, since each replaces the header: an entry in `headers` can override Location,
// but not Cache-Control or the content type.
void HttpServer::Answer(SoupServerMessage* message, const Response& response) {
  soup_server_message_set_status(message, response.status, nullptr);
  SoupMessageHeaders* headers =
      soup_server_message_get_response_headers(message);
  if (!response.location.empty()) {
    soup_message_headers_replace(headers, "Location",
                                 response.location.c_str());
  }
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  // Keeps a browser from reusing a stored copy, so that loading a page again reaches the server
  // and is logged.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  // The body is copied because its table entry may be replaced while the reply is still being
  // sent. Its size is passed along, so zero bytes survive.
  soup_server_message_set_response(message, response.content_type.c_str(),
                                   SOUP_MEMORY_COPY, response.body.data(),
                                   response.body.size());
}

}  // namespace pipkin::testing
