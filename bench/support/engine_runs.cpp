/*
 * Runs a thread's main loop until something has happened, and serves the pages' subresources over
 * libsoup. StartLoopbackServers ties its servers to the calling thread's default main context, so
 * that context has to be run for the handler to be called. The handler can then build its reply
 * with AnswerUncached and AnswerSubresource.
 */
#include "support/engine_runs.h"

#include "support/tiny_gif.h"

namespace pipkin::bench {

// Each turn sleeps until the global default context has an event, so `done` should be set by a
// callback running there.
void RunUntil(const bool& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

// The timer writes to a local variable, which outlives it because RunUntil returns only once it
// has fired.
void Settle() {
  bool settled = false;
  g_timeout_add_seconds(
      2,
      +[](gpointer settled) {
        *static_cast<bool*>(settled) = true;
        return G_SOURCE_REMOVE;
      },
      &settled);
  RunUntil(settled);
}

int ListenOnLoopback(SoupServer* server) {
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port, which is why it is read back from the server's URIs
  // below.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  bool listening = soup_server_listen(
      server, address, static_cast<SoupServerListenOptions>(0), nullptr);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) return 0;
  GSList* uris = soup_server_get_uris(server);
  int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;
}

std::vector<SoupServer*> StartLoopbackServers(int count,
                                              SoupServerCallback handler,
                                              gpointer data, int* ports) {
  std::vector<SoupServer*> servers;
  for (int i = 0; i < count; ++i) {
    SoupServer* server = soup_server_new(nullptr, nullptr);
    // A null path registers the handler for every path.
    soup_server_add_handler(server, nullptr, handler, data, nullptr);
    ports[i] = ListenOnLoopback(server);
    if (ports[i] == 0) {
      std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
      // _exit skips the exit handlers and static destructors a forked child inherits from its
      // parent.
      _exit(1);
    }
    servers.push_back(server);
  }
  // The caller owns one reference to each server and must drop it.
  return servers;
}

void AnswerUncached(SoupServerMessage* message) {
  SoupMessageHeaders* headers =
      soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_server_message_set_status(message, 200, nullptr);
}

void AnswerSubresource(SoupServerMessage* message, std::string_view path) {
  if (path.starts_with("/image")) {
    // SOUP_MEMORY_STATIC passes the bytes without copying them, so they must stay valid after this
    // function returns.
    std::string_view image = TinyGif();
    soup_server_message_set_response(message, "image/gif", SOUP_MEMORY_STATIC,
                                     image.data(), image.size());
  } else if (path.starts_with("/script")) {
    static constexpr char kScript[] =
        "window.scripts = (window.scripts || 0) + 1;";
    // The size leaves out the literal's terminating zero, which is no part of the script.
    soup_server_message_set_response(message, "text/javascript",
                                     SOUP_MEMORY_STATIC, kScript,
                                     sizeof kScript - 1);
  } else {
    static constexpr char kStyle[] = "body { margin: 1px; }";
    soup_server_message_set_response(message, "text/css", SOUP_MEMORY_STATIC,
                                     kStyle, sizeof kStyle - 1);
  }
}

}  // namespace pipkin::bench
