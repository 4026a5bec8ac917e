/*
 * Feeds whole HTTP proxy request heads, as plain strings, to ParseProxyRequest and checks the
 * result; no socket takes part. A readable head yields a request: a tunnel for CONNECT, or a
 * forward with its head rewritten for the server. Otherwise there is no request but an error with
 * a status and a reason. ParseChunkSize is tested apart, on the size lines found within a chunked
 * body.
 */
#include "webview/proxy_request.h"

#include <gtest/gtest.h>

#include <string>

namespace pipkin {
namespace {

using Body = ProxyRequest::Body;
using Kind = ProxyRequest::Kind;

// Colons inside brackets belong to the address, so "[::1]:443" gives host "[::1]" and port 443.
// HostForConnecting() drops the brackets, since socket functions take a bare "::1".
TEST(ProxyRequestTest, TunnelNamesItsHostAndPort) {
  struct Case {
    std::string target;
    std::string host;
    int port;
    std::string connect_to;
  } cases[] = {
      {"example.com:443", "example.com", 443, "example.com"},
      {"127.0.0.1:8443", "127.0.0.1", 8443, "127.0.0.1"},
      {"[::1]:443", "[::1]", 443, "::1"},
      {"xn--bcher-kva.example:443", "xn--bcher-kva.example", 443,
       "xn--bcher-kva.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ParsedProxyRequest parsed = ParseProxyRequest(
        "CONNECT " + c.target + " HTTP/1.1\r\nHost: " + c.target + "\r\n\r\n");
    // Fatal, because the lines below dereference the request.
    ASSERT_TRUE(parsed.request);
    EXPECT_EQ(parsed.request->kind, Kind::kTunnel);
    EXPECT_EQ(parsed.request->host, c.host);
    EXPECT_EQ(parsed.request->port, c.port);
    EXPECT_EQ(parsed.request->HostForConnecting(), c.connect_to);
  }
}

// Only path and query reach the request line: "/a/b?c=d" is sent, "#frag" is not. The two Proxy-
// headers concern the proxy alone and are dropped, and the spaces around the Accept value are
// trimmed. Port 8080 stays in Host because it is not the default 80.
TEST(ProxyRequestTest, ForwardedRequestGoesToItsServerInTheServersForm) {
  ParsedProxyRequest parsed = ParseProxyRequest(
      "GET http://Example.com:8080/a/b?c=d#frag HTTP/1.1\r\n"
      "Host: other.example\r\n"
      "Proxy-Connection: keep-alive\r\n"
      "Proxy-Authorization: Basic eDp5\r\n"
      "Accept:  text/html \r\n"
      "Connection: Keep-Alive\r\n"
      "\r\n");
  ASSERT_TRUE(parsed.request) << parsed.error.reason;
  const ProxyRequest& request = *parsed.request;
  EXPECT_EQ(request.kind, Kind::kForward);
  EXPECT_EQ(request.host, "Example.com");
  EXPECT_EQ(request.port, 8080);
  EXPECT_EQ(request.address, "http://Example.com:8080/a/b?c=d#frag");
  // The Host is the address's own, whatever the client wrote.
  EXPECT_EQ(request.forwarded_head,
            "GET /a/b?c=d HTTP/1.1\r\n"
            "Host: Example.com:8080\r\n"
            "Accept: text/html\r\n"
            "Connection: Keep-Alive\r\n"
            "\r\n");
  EXPECT_EQ(request.body, Body::kNone);
}

// User info names no host: the host judged and connected to is the one
// after the last "@", as the engine and the address check read it.
TEST(ProxyRequestTest, ForwardedRequestsHostFollowsItsUserInfo) {
  // Cutting the second address at its first "@" would give host b.org and port 1; the last one
  // gives Example.com and the default port 80. The user info does not reach the forwarded head.
  for (const char* head :
       {"GET http://vikidia.org@Example.com/x HTTP/1.1\r\n\r\n",
        "GET http://a@b.org:1@Example.com/x HTTP/1.1\r\n\r\n"}) {
    SCOPED_TRACE(head);
    ParsedProxyRequest parsed = ParseProxyRequest(head);
    ASSERT_TRUE(parsed.request) << parsed.error.reason;
    EXPECT_EQ(parsed.request->host, "Example.com");
    EXPECT_EQ(parsed.request->port, 80);
    EXPECT_EQ(parsed.request->forwarded_head,
              "GET /x HTTP/1.1\r\nHost: Example.com\r\n\r\n");
  }
}

// The host ends at "?" as well as at "/". A request line needs a path, so "?q=1" is forwarded as
// "/?q=1", and the default port is left out of Host.
TEST(ProxyRequestTest, ForwardedRequestWithoutAPathOrPort) {
  ParsedProxyRequest parsed =
      ParseProxyRequest("GET http://example.com?q=1 HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(parsed.request);
  EXPECT_EQ(parsed.request->port, 80);
  EXPECT_EQ(parsed.request->forwarded_head,
            "GET /?q=1 HTTP/1.1\r\nHost: example.com\r\n\r\n");
}

// A length of 0 counts as no body. A repeated length is accepted when both agree, as 12 and 12 do
// here; 5 and 6 are refused in the next test.
TEST(ProxyRequestTest, BodyIsDelimitedAsItsHeadSays) {
  struct Case {
    std::string headers;
    Body body;
    uint64_t length;
  } cases[] = {
      {"", Body::kNone, 0},
      {"Content-Length: 0\r\n", Body::kNone, 0},
      {"Content-Length: 12\r\n", Body::kLength, 12},
      {"Content-Length: 12\r\ncontent-length: 12\r\n", Body::kLength, 12},
      {"Transfer-Encoding: chunked\r\n", Body::kChunked, 0},
      {"Upgrade: websocket\r\nConnection: Upgrade\r\n", Body::kUpgrade, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    // A ws address is read like an http one, since a WebSocket opens with an HTTP request.
    ParsedProxyRequest parsed = ParseProxyRequest(
        "POST ws://example.com/socket HTTP/1.1\r\n" + c.headers + "\r\n");
    ASSERT_TRUE(parsed.request) << parsed.error.reason;
    EXPECT_EQ(parsed.request->body, c.body);
    EXPECT_EQ(parsed.request->length, c.length);
  }
}

// What a network process never sends is refused, not guessed at: a server
// could read it otherwise than the gate did.
TEST(ProxyRequestTest, RefusesWhatItCannotReadOneWay) {
  struct Case {
    std::string head;
    // 505 answers an HTTP version that is not supported, 501 a transfer coding other than chunked,
    // and 400 the rest.
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: example.com\r\n\r\n", 400},
      {"GET https://example.com/ HTTP/1.1\r\n\r\n", 400},
      {"GET ftp://example.com/ HTTP/1.1\r\n\r\n", 400},
      {"GET http://exa%6dple.com/ HTTP/1.1\r\n\r\n", 400},
      {"GET http://example.com:99999/ HTTP/1.1\r\n\r\n", 400},
      {"GET http://example.com:/ HTTP/1.1\r\n\r\n", 400},
      {"GET http://example.com/ HTTP/2\r\n\r\n", 505},
      {"GET http://example.com/\r\n\r\n", 400},
      {"CONNECT example.com HTTP/1.1\r\n\r\n", 400},
      {"CONNECT example.com:0 HTTP/1.1\r\n\r\n", 400},
      {"CONNECT [::1 HTTP/1.1\r\n\r\n", 400},
      {"CONNECT exa/mple.com:443 HTTP/1.1\r\n\r\n", 400},
      {"POST http://example.com/ HTTP/1.1\r\nContent-Length: 5\r\n"
       "Transfer-Encoding: chunked\r\n\r\n",
       400},
      {"POST http://example.com/ HTTP/1.1\r\nContent-Length: 5\r\n"
       "Content-Length: 6\r\n\r\n",
       400},
      {"POST http://example.com/ HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400},
      {"POST http://example.com/ HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
       501},
      {"GET http://example.com/ HTTP/1.1\r\nAccept: a\r\n folded\r\n\r\n", 400},
      {"GET http://example.com/ HTTP/1.1\r\nBad Name: a\r\n\r\n", 400},
      {"GET http://example.com/ HTTP/1.1\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    ParsedProxyRequest parsed = ParseProxyRequest(c.head);
    EXPECT_FALSE(parsed.request);
    EXPECT_EQ(parsed.error.status, c.status);
    EXPECT_FALSE(parsed.error.reason.empty());
  }
}

// Sizes are hexadecimal: "1a" is 1 * 16 + 10 = 26, and an extension after ";" is ignored. The last
// case has 17 digits, more than 64 bits can hold, and is refused rather than wrapped.
TEST(ProxyRequestTest, ChunkSizeLines) {
  EXPECT_EQ(ParseChunkSize("1a"), 26u);
  // Zero is a real size, the one that ends a chunked body, so failure has to be nullopt.
  EXPECT_EQ(ParseChunkSize("0"), 0u);
  EXPECT_EQ(ParseChunkSize("FF;name=value"), 255u);
  EXPECT_EQ(ParseChunkSize(""), std::nullopt);
  EXPECT_EQ(ParseChunkSize("xyz"), std::nullopt);
  EXPECT_EQ(ParseChunkSize("1234567890abcdef0"), std::nullopt);
}

}  // namespace
}  // namespace pipkin
