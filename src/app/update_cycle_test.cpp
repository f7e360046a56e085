#include "app/update_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/http_error.h"
#include "http/socket.h"

namespace lanbeam::app {
namespace {

// The server side of every connection the client opens: records the request
// bytes and answers with one response, or refuses the connection.
struct FakeServer {
  explicit FakeServer(std::optional<std::string> answer) : response(std::move(answer)) {}
  std::optional<std::string> response;  // nothing: connections are refused
  std::vector<std::string> requests;
};

class FakeStream : public http::Stream {
 public:
  explicit FakeStream(FakeServer* server) : server_(server) {}
  std::expected<void, http::HttpError> write_all(std::string_view data, const http::Deadline&) override {
    server_->requests.emplace_back(data);
    return {};
  }
  std::expected<std::size_t, http::HttpError> read_some(char* buffer, std::size_t size,
                                                        const http::Deadline&) override {
    const std::string_view rest = std::string_view(*server_->response).substr(sent_);
    const std::size_t n = std::min(size, rest.size());
    rest.copy(buffer, n);
    sent_ += n;
    return n;
  }
  bool idle_usable() override { return false; }

 private:
  FakeServer* server_;
  std::size_t sent_ = 0;
};

class FakeConnector : public http::Connector {
 public:
  explicit FakeConnector(FakeServer* server) : server_(server) {}
  std::expected<std::unique_ptr<http::Stream>, http::HttpError> connect(const http::SocketAddress&,
                                                                        const http::Deadline&) override {
    if (!server_->response) return std::unexpected(http::make_error(http::HttpErrorKind::ConnectionFailed));
    return std::make_unique<FakeStream>(server_);
  }

 private:
  FakeServer* server_;
};

// A client whose connections all reach `server`; the base URLs name IP
// literals, so nothing is resolved.
http::HttpClient client_of(FakeServer& server) {
  http::ClientSettings settings;
  settings.connector = std::make_shared<FakeConnector>(&server);
  return http::HttpClient(std::move(settings));
}

constexpr std::string_view OK = "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n";
constexpr std::string_view SERVER_ERROR = "HTTP/1.1 500 Internal Server Error\r\ncontent-length: 0\r\n\r\n";

std::string request_line(const std::string& request) { return request.substr(0, request.find("\r\n")); }

// One line for what a cycle did: its error, or the report's emptiness, the
// response's status or the failure, and the request lines the server saw.
std::string summary(const std::expected<CycleOutcome, Error>& outcome, const FakeServer& server) {
  std::string text;
  if (!outcome) {
    text = "error: " + outcome.error().message;
  } else {
    if (outcome->report_empty) text = "empty report; ";
    text +=
        outcome->sent ? "status " + std::to_string(outcome->sent->status()) : http::to_string(outcome->sent.error());
  }
  for (const std::string& request : server.requests) text += " | " + request_line(request);
  return text;
}

TEST(UpdateCycle, CollectsThenSendsOneRequestAndSaysWhatCameOfIt) {
  const discovery::AddressReport one_address = {{"ipv4", "192.0.2.7"}}, no_address;
  const std::string ok(OK);
  struct Case {
    std::string base_url, host;
    discovery::AddressReport report;
    std::optional<std::string> response;  // nothing: the connection is refused
    std::string expected;
  };
  const Case cases[] = {
      {"http://192.0.2.1/nic/update", "h.example", one_address, ok,
       "status 200 | GET /nic/update?host=h.example&version=9.9.9&ipv4=192.0.2.7 HTTP/1.1"},
      {"http://192.0.2.1/nic/update", "h.example", no_address, ok,
       "empty report; status 200 | GET /nic/update?host=h.example&version=9.9.9 HTTP/1.1"},
      // The base URL's own query stays first; the values are form-encoded.
      {"http://192.0.2.1/u?token=t", "h ex&ample", one_address, ok,
       "status 200 | GET /u?token=t&host=h+ex%26ample&version=9.9.9&ipv4=192.0.2.7 HTTP/1.1"},
      {"http://192.0.2.1/nic/update", "h.example", one_address, std::string(SERVER_ERROR),
       "http status: 500 | GET /nic/update?host=h.example&version=9.9.9&ipv4=192.0.2.7 HTTP/1.1"},
      {"http://192.0.2.1/nic/update", "h.example", one_address, std::nullopt, "connection failed"},
      // Parsed after the report was collected, and nothing is sent.
      {"update.example/nic", "h.example", one_address, ok, "error: relative URL without a base"},
  };
  for (const Case& c : cases) {
    FakeServer server{c.response};
    http::HttpClient client = client_of(server);
    int collected = 0;
    UpdateCycle cycle(c.base_url, c.host, "9.9.9", client, [&] {
      ++collected;
      return c.report;
    });
    const auto outcome = cycle.run();
    EXPECT_EQ(collected, 1) << c.base_url;
    EXPECT_EQ(summary(outcome, server), c.expected) << c.base_url;
  }
}

// Every cycle sends the base URL with its own report: nothing of one cycle's
// query is left in the next.
TEST(UpdateCycle, EachCycleStartsFromTheSameBaseUrl) {
  FakeServer server{std::string(OK)};
  http::HttpClient client = client_of(server);
  std::vector<discovery::AddressReport> reports = {{{"ipv4", "192.0.2.7"}}, {{"ipv6", "2001:db8::7"}}};
  std::size_t next = 0;
  UpdateCycle cycle("http://192.0.2.1/nic/update", "h.example", "9.9.9", client, [&] { return reports.at(next++); });
  ASSERT_TRUE(cycle.run());
  ASSERT_TRUE(cycle.run());
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(request_line(server.requests[0]), "GET /nic/update?host=h.example&version=9.9.9&ipv4=192.0.2.7 HTTP/1.1");
  EXPECT_EQ(request_line(server.requests[1]),
            "GET /nic/update?host=h.example&version=9.9.9&ipv6=2001%3Adb8%3A%3A7 HTTP/1.1");
}

// A report like the last cycle's is sent as it was, and any change, back to
// an earlier report too, is sent as it now is.
TEST(UpdateCycle, EachCycleSendsItsOwnReportWhetherItChangedOrNot) {
  FakeServer server{std::string(OK)};
  http::HttpClient client = client_of(server);
  const discovery::AddressReport a = {{"ipv4", "192.0.2.7"}}, a_and_b = {{"ipv4", "192.0.2.7"}, {"ipv4", "192.0.2.8"}},
                                 b = {{"ipv4", "192.0.2.8"}}, none;
  const std::vector<discovery::AddressReport> reports = {a, a, a_and_b, a, b, b, none, none, a};
  std::size_t next = 0;
  UpdateCycle cycle("http://192.0.2.1/nic/update", "h.example", "9.9.9", client, [&] { return reports.at(next++); });
  std::string seen;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    ASSERT_TRUE(cycle.run());
    seen +=
        request_line(server.requests.at(i)).substr(std::string_view("GET /nic/update?host=h.example&").size()) + "\n";
  }
  EXPECT_EQ(seen,
            "version=9.9.9&ipv4=192.0.2.7 HTTP/1.1\n"
            "version=9.9.9&ipv4=192.0.2.7 HTTP/1.1\n"
            "version=9.9.9&ipv4=192.0.2.7&ipv4=192.0.2.8 HTTP/1.1\n"
            "version=9.9.9&ipv4=192.0.2.7 HTTP/1.1\n"
            "version=9.9.9&ipv4=192.0.2.8 HTTP/1.1\n"
            "version=9.9.9&ipv4=192.0.2.8 HTTP/1.1\n"
            "version=9.9.9 HTTP/1.1\n"
            "version=9.9.9 HTTP/1.1\n"
            "version=9.9.9&ipv4=192.0.2.7 HTTP/1.1\n");
}

}  // namespace
}  // namespace lanbeam::app
