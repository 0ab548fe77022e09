// The opening handshake and the proxy tunnel on the wire, against a scripted loopback server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "common/websocket/frame_codec.h"
#include "common/websocket/handshake_keys.h"
#include "common/websocket/web_socket.h"

namespace {

using easywsclient::ReadyState;

// Accepts one connection, records the request head and answers with what `reply` makes of it. With
// `read_after` it then records what the client sends next (a TLS hello through a tunnel); otherwise
// it ends its side of the connection after the reply.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<std::string(const std::string& head)> reply, bool read_after = false) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fd_, 1);
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, reply, read_after] {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20'000) != 1) return;
      const int c = accept(fd_, nullptr, nullptr);
      std::string head;
      char ch;
      while (head.size() < 100'000 && read(c, &ch, 1) == 1) {
        head += ch;
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
      }
      const std::string answer = reply(head);
      if (!answer.empty() && write(c, answer.data(), answer.size()) < 0) head += "<write failed>";
      head_.set_value(head);
      std::string after;
      pollfd q{c, POLLIN, 0};
      if (!read_after) shutdown(c, SHUT_WR);
      if (read_after && poll(&q, 1, 20'000) == 1) {
        char buf[16];
        const ssize_t n = read(c, buf, sizeof(buf));
        if (n > 0) after.assign(buf, static_cast<size_t>(n));
      }
      after_.set_value(after);
      // Keep the connection until the client is done with it.
      pollfd r{c, POLLIN, 0};
      poll(&r, 1, 20'000);
      close(c);
    });
  }
  ~ScriptedServer() {
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  std::string Head() {
    auto f = head_.get_future();
    return f.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? f.get() : "<none>";
  }
  std::string After() {
    auto f = after_.get_future();
    return f.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? f.get() : "<none>";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::promise<std::string> head_;
  std::promise<std::string> after_;
};

std::string KeyOf(const std::string& head) {
  const std::string name = "Sec-WebSocket-Key: ";
  const size_t at = head.find(name);
  return at == std::string::npos ? "" : head.substr(at + name.size(), head.find("\r\n", at) - at - name.size());
}

std::string Upgrade(const std::string& accept) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         accept + "\r\n\r\n";
}

TEST(OpeningHandshake, RequestLinesInOrderAndNothingReadPastTheBlankLine) {
  std::vector<std::string> keys;
  for (int round = 0; round < 2; ++round) {
    ScriptedServer server([](const std::string& head) {
      // The first frame comes in the same write as the reply's end.
      return Upgrade(websocket::AcceptKeyFor(KeyOf(head))) + std::string("\x81\x05" "early", 7);
    });
    auto ws = easywsclient::from_url("ws://127.0.0.1:" + std::to_string(server.port()) + "/a?x=1", "");
    ASSERT_TRUE(ws);
    const std::string head = server.Head();
    const std::string key = KeyOf(head);
    EXPECT_EQ(head, "GET /a?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                        "\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Key: " + key +
                        "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(base::Base64Decode(key).size(), 16u);
    keys.push_back(key);
    ws->pollRx();
    bool text = false;
    auto m = ws->receiveMessage(&text);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(std::string(m->begin(), m->end()), "early");
    ws->closeConnection();
  }
  EXPECT_NE(keys[0], keys[1]);
}

TEST(OpeningHandshake, OriginLimit) {
  ScriptedServer server([](const std::string& head) { return Upgrade(websocket::AcceptKeyFor(KeyOf(head))); });
  const std::string origin(199, 'o');
  auto ws = easywsclient::from_url("ws://127.0.0.1:" + std::to_string(server.port()), origin);
  ASSERT_TRUE(ws);
  EXPECT_NE(server.Head().find("\r\nOrigin: " + origin + "\r\n"), std::string::npos);
  ws->closeConnection();
  // 200 characters: refused before any connection is tried, so the failure is the origin's and not the
  // refused connection's (nothing listens on port 1).
  for (const size_t size : {size_t{200}, size_t{201}}) {
    std::string why;
    easywsclient::ConnectOptions o;
    o.failure = &why;
    EXPECT_FALSE(easywsclient::from_url("ws://127.0.0.1:1", std::string(size, 'o'), o));
    EXPECT_EQ(why, "origin too long") << size;
  }
}

TEST(OpeningHandshake, RepliesThatAreRefused) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> reply;
  };
  const Case cases[] = {
      {"status 200", [](const std::string&) { return std::string("HTTP/1.1 200 OK\r\n\r\n"); }},
      {"wrong accept key", [](const std::string&) { return Upgrade(websocket::AcceptKeyFor("another key")); }},
      {"no accept key", [](const std::string&) { return std::string("HTTP/1.1 101 Switching\r\nUpgrade: websocket\r\n\r\n"); }},
      {"status line of 1023 bytes", [](const std::string&) { return "HTTP/1.1 101 " + std::string(1100, 'x') + "\r\n\r\n"; }},
      {"HTTP/1.0", [](const std::string& h) { return "HTTP/1.0 101 Switching\r\nSec-WebSocket-Accept: " + websocket::AcceptKeyFor(KeyOf(h)) + "\r\n\r\n"; }},
      {"closed mid-reply", [](const std::string&) { return std::string("HTTP/1.1 101 Swi"); }},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.reply);
    EXPECT_FALSE(easywsclient::from_url("ws://127.0.0.1:" + std::to_string(server.port()) + "/p", "")) << c.what;
  }
}

TEST(ProxyTunnel, BothConnectFormsAndTheStatusRules) {
  struct Case {
    const char* what;
    std::string credentials;
    std::string reply;
    bool tunnel;  // the client goes on to TLS through the tunnel
  };
  const std::string creds = base::Base64Encode(std::string("pu:pw"));
  const Case cases[] = {
      {"no credentials, 407", "", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
      {"credentials, 401", creds, "HTTP/1.1 401 Unauthorized\r\n\r\n", false},
      {"HTTP/1.0 200", creds, "HTTP/1.0 200 Connection established\r\nProxy-agent: t\r\n\r\n", true},
      {"HTTP/1.1 200", "", "HTTP/1.1 200 OK\r\n\r\n", true},
      {"status line of 255 bytes", "", "HTTP/1.1 200 " + std::string(300, 'x') + "\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    ScriptedServer proxy([&](const std::string&) { return c.reply; }, true);
    easywsclient::ConnectOptions o;
    o.timeout_ms = 3'000;
    auto ws = easywsclient::from_urlWithProxy("wss://relay.example:8443/proxy/connect?token=t", "127.0.0.1",
                                              proxy.port(), c.credentials, "", o);
    EXPECT_FALSE(ws) << c.what;  // nothing at the far end speaks TLS
    std::string want = "CONNECT relay.example:8443 HTTP/1.1\r\nHost: relay.example:8443\r\n"
                       "Proxy-Connection: keep-alive\r\nConnection: keep-alive\r\n";
    if (!c.credentials.empty()) want += "Proxy-Authorization: Basic " + c.credentials + "\r\n";
    want += "\r\n";
    EXPECT_EQ(proxy.Head(), want) << c.what;
    // Through an open tunnel the next bytes are a TLS handshake record.
    const std::string after = proxy.After();
    EXPECT_EQ(!after.empty() && after[0] == 0x16, c.tunnel) << c.what;
  }
}

}  // namespace
