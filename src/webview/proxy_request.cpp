/*
 * Turns the raw head of one proxy request into a destination, a rewritten head and a body framing,
 * or into a status and reason for turning it down. The head is first cut into views, and header
 * lines have their shape checked before the method is looked at. A CONNECT then needs just its
 * host and port; another method has its absolute address taken apart and its headers copied into
 * the head to forward, the framing being gathered on the way. No state is kept between calls, and
 * chunk size lines are read separately, one per call.
 */
#include "webview/proxy_request.h"

#include <glib.h>

#include <limits>
#include <utility>
#include <vector>

namespace pipkin {
namespace {

// Leaves `request` empty, which is how a caller tells a refusal: on success `error` still holds
// its default 400.
ParsedProxyRequest Refused(int status, std::string reason) {
  return ParsedProxyRequest{std::nullopt, {status, std::move(reason)}};
}

// The sizes are compared first because the views are not null-terminated and the comparison must
// stop at their common length.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<uint64_t> ParseDecimal(std::string_view text) {
  // Nineteen digits stay below 2^64 even when all are nines, so the loop cannot overflow; leading
  // zeros count towards the limit.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// "host:port" or "[v6]:port"; the port is required when `default_port` is
// 0. Characters beyond those of host names and IP addresses are refused:
// what the gate judges must be the very host it connects to.
bool SplitAuthority(std::string_view authority, int default_port,
                    std::string& host, int& port) {
  std::string_view host_text = authority;
  std::string_view port_text;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host_text = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
    }
    for (char c : host_text.substr(1, host_text.size() - 2)) {
      if (!g_ascii_isxdigit(c) && c != ':' && c != '.') return false;
    }
  } else {
    // The last colon splits, so an IPv6 address without brackets leaves a colon in the host part
    // and fails the character check below.
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host_text = authority.substr(0, colon);
      port_text = authority.substr(colon + 1);
    }
    for (char c : host_text) {
      if (!g_ascii_isalnum(c) && c != '-' && c != '.' && c != '_') {
        return false;
      }
    }
  }
  // Must come before the port check, which calls back() on an authority that could otherwise be
  // empty.
  if (host_text.empty() || host_text == "[]") return false;
  if (port_text.empty()) {
    // "example.org" takes the default port, but "example.org:" is refused: a colon promises a
    // port.
    if (default_port == 0 || authority.back() == ':') return false;
    port = default_port;
  } else {
    std::optional<uint64_t> value = ParseDecimal(port_text);
    if (!value || *value < 1 || *value > 65535) return false;
    port = static_cast<int>(*value);
  }
  // Both outputs are written only once everything has passed, so a refusal leaves them untouched.
  host = std::string(host_text);
  return true;
}

// Both views point into the caller's head; whatever outlives the parse has to be copied into a
// std::string.
struct Header {
  std::string_view name;
  std::string_view value;
};

}  // namespace

std::string ProxyRequest::HostForConnecting() const {
  // "[::1]" becomes "::1". The closing bracket is taken for granted, as SplitAuthority leaves one
  // on each host that starts with "[".
  if (host.size() >= 2 && host.front() == '[') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::optional<uint64_t> ParseChunkSize(std::string_view line) {
  // Chunk extensions are dropped: "1a;name=x" is read as "1a", which gives 1 * 16 + 10 = 26.
  line = Trimmed(line.substr(0, line.find(';')));
  // Fifteen hex digits are 60 bits, so the sum fits in 64.
  if (line.empty() || line.size() > 15) return std::nullopt;
  uint64_t size = 0;
  for (char c : line) {
    if (!g_ascii_isxdigit(c)) return std::nullopt;
    size = size * 16 + static_cast<uint64_t>(g_ascii_xdigit_value(c));
  }
  return size;
}

ParsedProxyRequest ParseProxyRequest(std::string_view head) {
  if (!head.ends_with("\r\n\r\n")) return Refused(400, "no end of head");
  // Drops the empty line but keeps the CR LF of the line before it, so the searches for a line end
  // here and in the header loop always find one.
  head.remove_suffix(2);
  size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::string_view header_text = head.substr(line_end + 2);

  size_t first_space = request_line.find(' ');
  size_t last_space = request_line.rfind(' ');
  // Fewer than two spaces cannot separate method, target and version; a third space ends up inside
  // the target and is refused below.
  if (first_space == std::string_view::npos || first_space == last_space) {
    return Refused(400, "not a request line");
  }
  std::string_view method = request_line.substr(0, first_space);
  std::string_view target =
      request_line.substr(first_space + 1, last_space - first_space - 1);
  std::string_view version = request_line.substr(last_space + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    return Refused(505, "not HTTP/1");
  }
  if (method.empty() || target.empty() ||
      target.find(' ') != std::string_view::npos) {
    return Refused(400, "not a request line");
  }

  std::vector<Header> headers;
  while (!header_text.empty()) {
    size_t end = header_text.find("\r\n");
    std::string_view line = header_text.substr(0, end);
    header_text.remove_prefix(end + 2);
    if (line.empty()) break;
    size_t colon = line.find(':');
    // A folded line, or no name: what a server would read from it is
    // anyone's guess.
    if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' ||
        line[0] == '\t' ||
        line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
      return Refused(400, "malformed header line");
    }
    headers.push_back({line.substr(0, colon), Trimmed(line.substr(colon + 1))});
  }

  ProxyRequest request;
  if (method == "CONNECT") {
    request.kind = ProxyRequest::Kind::kTunnel;
    // Default port 0 makes the port compulsory. The headers of a CONNECT play no further part, and
    // its body stays kNone.
    if (!SplitAuthority(target, 0, request.host, request.port)) {
      return Refused(400, "not host:port");
    }
    return ParsedProxyRequest{std::move(request)};
  }

  request.kind = ProxyRequest::Kind::kForward;
  size_t separator = target.find("://");
  if (separator == std::string_view::npos) {
    return Refused(400, "not a whole address");
  }
  std::string scheme(target.substr(0, separator));
  for (char& c : scheme) c = g_ascii_tolower(c);
  if (scheme != "http" && scheme != "ws") {
    return Refused(400, "scheme the gate does not forward");
  }
  std::string_view rest = target.substr(separator + 3);
  // The authority is cut off before "@" is looked for, so an "@" in a path or query cannot move
  // the host.
  size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  // User info names no host: the host is what follows its last "@", which
  // is where the engine means to connect and what the gate must judge.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string_view path = authority_end == std::string_view::npos
                              ? std::string_view()
                              : rest.substr(authority_end);
  // A fragment is not sent to servers; `address` below still keeps the target whole.
  path = path.substr(0, path.find('#'));
  if (!SplitAuthority(authority, 80, request.host, request.port)) {
    return Refused(400, "not an address's host");
  }
  request.address = std::string(target);

  std::optional<uint64_t> length;
  bool chunked = false;
  bool upgrade = false;
  std::string forwarded(method);
  forwarded.append(" ");
  if (path.empty() || path.front() == '?') forwarded.append("/");
  forwarded.append(path).append(" ").append(version).append("\r\n");
  forwarded.append("Host: ").append(authority).append("\r\n");
  for (const Header& header : headers) {
    // Host was already written from the address, so the client's own is dropped rather than sent
    // as a second one that might differ.
    if (EqualsNoCase(header.name, "Host") ||
        (header.name.size() > 6 &&
         EqualsNoCase(header.name.substr(0, 6), "Proxy-"))) {
      continue;
    }
    if (EqualsNoCase(header.name, "Content-Length")) {
      std::optional<uint64_t> value = ParseDecimal(header.value);
      // Repeats are accepted when they agree; a list such as "5, 5" fails on the comma.
      if (!value || (length && *length != *value)) {
        return Refused(400, "unclear Content-Length");
      }
      length = value;
    } else if (EqualsNoCase(header.name, "Transfer-Encoding")) {
      // "gzip, chunked" is refused too, as is a second Transfer-Encoding line.
      if (!EqualsNoCase(header.value, "chunked") || chunked) {
        return Refused(501, "transfer coding the gate does not read");
      }
      chunked = true;
    } else if (EqualsNoCase(header.name, "Upgrade")) {
      upgrade = true;
    }
    forwarded.append(header.name).append(": ").append(header.value);
    forwarded.append("\r\n");
  }
  forwarded.append("\r\n");
  // Checked after the loop since the two headers may come in either order; even a Content-Length
  // of 0 beside chunked is refused.
  if (length && chunked) return Refused(400, "body framed two ways");
  if (upgrade && (chunked || (length && *length != 0))) {
    return Refused(400, "upgrade with a body");
  }
  request.forwarded_head = std::move(forwarded);
  if (upgrade) {
    request.body = ProxyRequest::Body::kUpgrade;
  } else if (chunked) {
    // With a Content-Length of 0, neither this branch nor the next applies and the body stays
    // kNone.
    request.body = ProxyRequest::Body::kChunked;
  } else if (length && *length > 0) {
    request.body = ProxyRequest::Body::kLength;
    request.length = *length;
  }
  return ParsedProxyRequest{std::move(request)};
}

}  // namespace pipkin
