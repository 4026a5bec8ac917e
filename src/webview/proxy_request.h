#ifndef PIPKIN_WEBVIEW_PROXY_REQUEST_H_
#define PIPKIN_WEBVIEW_PROXY_REQUEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pipkin {

// What the engine's network process asks of the connection gate, read from
// the head of one request (request line, header lines, empty line).
struct ProxyRequest {
  enum class Kind {
    kTunnel,   // CONNECT host:port, for https and wss: the host alone shows
    kForward,  // a whole http:// or ws:// address, to be sent on
  };
  // How the request's body, if any, is delimited: where the next request
  // on the same connection begins.
  enum class Body {
    kNone,
    kLength,   // Content-Length bytes
    kChunked,  // chunks up to one of size 0, then trailer lines
    kUpgrade,  // the connection changes protocols (a WebSocket): raw bytes
  };

  Kind kind = Kind::kTunnel;
  // As an address writes it: IPv6 in brackets.
  std::string host;
  int port = 0;
  // kForward: the address as the request line gives it, and the head to
  // send its server, in the form a server expects (path only, the proxy's
  // own headers gone, its Host the address's).
  std::string address;
  std::string forwarded_head;
  Body body = Body::kNone;
  uint64_t length = 0;

  // The host as a name resolver takes it: no brackets.
  std::string HostForConnecting() const;
};

// A request the gate cannot serve: the status it answers with and why.
struct ProxyRequestError {
  int status;
  std::string reason;
};

struct ParsedProxyRequest {
  std::optional<ProxyRequest> request;
  ProxyRequestError error = {400, ""};
};

// `head` ends with the empty line. Refuses what a network process never
// sends: other schemes, user names in addresses, bodies framed two ways.
ParsedProxyRequest ParseProxyRequest(std::string_view head);

// The size of a chunk from its size line (without CR LF), or nullopt when
// the line is no size.
std::optional<uint64_t> ParseChunkSize(std::string_view line);

}  // namespace pipkin

#endif  // PIPKIN_WEBVIEW_PROXY_REQUEST_H_
