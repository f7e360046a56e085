#include "http/response_head.h"

#include <gtest/gtest.h>

namespace lanbeam::http {
namespace {

// "incomplete", "error: <message>" or "<status> <size> name=value;...", read
// as the client reads a head: refused at first bytes that cannot begin one,
// parsed once its end is there.
std::string summary(std::string_view bytes) {
  if (!may_begin_response(bytes)) return "error: invalid status line";
  const auto end = find_head_end(bytes);
  if (!end) return "incomplete";
  const auto parsed = parse_response_head(bytes.substr(0, *end));
  if (!parsed)
    return (parsed.error().kind == HttpErrorKind::Protocol ? "error: " : "not a protocol error: ") +
           parsed.error().detail;
  std::string text = "1." + std::to_string(parsed->minor_version) + " " + std::to_string(parsed->status) + " " +
                     std::to_string(parsed->size);
  for (const auto& [name, value] : parsed->headers) text += " " + name + "=" + value + ";";
  return text;
}

TEST(ResponseHead, ParsesOrRejectsEachShape) {
  const struct {
    std::string bytes, expected;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "1.1 200 38 content-length=2;"},
      {"HTTP/1.0 404 Not Found\n\n", "1.0 404 24"},
      {"HTTP/1.1 204\r\n\r\n", "1.1 204 16"},
      {"HTTP/1.1 200 OK\r\nX-A:  padded \t\r\nx-a: second\r\nX-Bin: \xe2\x82\xac\r\n\r\n",
       "1.1 200 60 x-a=padded; x-a=second; x-bin=\xe2\x82\xac;"},
      {"HTTP/1.1 200 OK\r\nEmpty:\r\n\r\n", "1.1 200 27 empty=;"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "incomplete"},
      {"HTTP/1.", "incomplete"},
      {"", "incomplete"},
      {"HTTX", "error: invalid status line"},
      {"<html>", "error: invalid status line"},
      {"HTTP/2 200 OK\r\n\r\n", "error: invalid status line"},
      {"HTTP/1.1 20 OK\r\n\r\n", "error: invalid status line"},
      {"HTTP/1.1 099 Low\r\n\r\n", "error: invalid status line"},
      {"HTTP/1.1 200OK\r\n\r\n", "error: invalid status line"},
      {"HTTP/1.1 200 O\x01K\r\n\r\n", "error: invalid status line"},
      {"HTTP/1.1 200 OK\r\n continued\r\n\r\n", "error: folded header line"},
      {"HTTP/1.1 200 OK\r\n: no name\r\n\r\n", "error: invalid header name"},
      {"HTTP/1.1 200 OK\r\nno colon\r\n\r\n", "error: invalid header name"},
      {"HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", "error: invalid header name"},
      {"HTTP/1.1 200 OK\r\nX: a\rb\r\n\r\n", "error: invalid header value"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.bytes), c.expected) << c.bytes;
}

TEST(ResponseHead, FindsTheEndFromWhereTheLastSearchStopped) {
  const std::string bytes = "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody\n\n";
  EXPECT_EQ(find_head_end(bytes), 25u);
  EXPECT_EQ(find_head_end(bytes, 20), 25u);
  EXPECT_EQ(find_head_end("HTTP/1.1 200 OK\r\nA: b\r\n"), std::nullopt);
}

}  // namespace
}  // namespace lanbeam::http
