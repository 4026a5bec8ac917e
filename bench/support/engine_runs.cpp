#include "support/engine_runs.h"

namespace pipkin::bench {

void RunUntil(const bool& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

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

}  // namespace pipkin::bench
