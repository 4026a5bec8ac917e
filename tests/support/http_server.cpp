#include "support/http_server.h"

#include <gio/gio.h>

#include <algorithm>
#include <stdexcept>

namespace pipkin::testing {

HttpServer::HttpServer()
    : server_(GObjectPtr<SoupServer>::Adopt(
          soup_server_new("server-header", "pipkin-test", nullptr))) {
  soup_server_add_handler(server_.get(), nullptr, Handle, this, nullptr);
  GError* error = nullptr;
  GObjectPtr<GInetAddress> loopback = GObjectPtr<GInetAddress>::Adopt(
      g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> address = GObjectPtr<GSocketAddress>::Adopt(
      g_inet_socket_address_new(loopback.get(), 0));
  if (!soup_server_listen(server_.get(), address.get(),
                          static_cast<SoupServerListenOptions>(0), &error)) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot listen: " + message);
  }
  GSList* uris = soup_server_get_uris(server_.get());
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

HttpServer::~HttpServer() { soup_server_disconnect(server_.get()); }

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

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
  soup_server_add_websocket_handler(server_.get(), path.c_str(), nullptr,
                                    nullptr, OnWebSocket, this, nullptr);
}

void HttpServer::OnWebSocket(SoupServer*, SoupServerMessage*, const char* path,
                             SoupWebsocketConnection* socket,
                             gpointer self_pointer) {
  auto* self = static_cast<HttpServer*>(self_pointer);
  self->requests_.push_back(path);
  // Kept open while the server lives; the handler holds no reference.
  g_object_ref(socket);
  self->sockets_.push_back(GObjectPtr<SoupWebsocketConnection>::Adopt(socket));
}

bool HttpServer::WasRequested(const std::string& path) const {
  return std::find(requests_.begin(), requests_.end(), path) != requests_.end();
}

void HttpServer::Handle(SoupServer*, SoupServerMessage* message,
                        const char* path, GHashTable*, gpointer self_pointer) {
  auto* self = static_cast<HttpServer*>(self_pointer);
  self->requests_.push_back(path);
  auto found = self->responses_.find(path);
  if (found == self->responses_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  const Response& response = found->second;
  if (response.hang) {
    g_object_ref(message);
    self->hanging_.push_back(
        {path, GObjectPtr<SoupServerMessage>::Adopt(message)});
    soup_server_message_pause(message);
    return;
  }
  Answer(message, response);
}

void HttpServer::Release(const std::string& path, Response response) {
  responses_[path] = std::move(response);
  std::erase_if(hanging_, [&](Held& held) {
    if (held.path != path) return false;
    Answer(held.message.get(), responses_[path]);
    soup_server_message_unpause(held.message.get());
    return true;
  });
}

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
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_server_message_set_response(message, response.content_type.c_str(),
                                   SOUP_MEMORY_COPY, response.body.data(),
                                   response.body.size());
}

}  // namespace pipkin::testing
