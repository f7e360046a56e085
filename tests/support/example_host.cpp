#include "support/example_host.h"

#include <gtest/gtest.h>

namespace lanbeam::test {

void add_example_interface(const NetNamespace& ns, const NetNamespace& peer) {
  ASSERT_TRUE(ns.ip("link add d0 type veth peer name d1 netns " + peer.name()));
  ASSERT_TRUE(ns.ip("link set d0 addrgenmode none"));
  ASSERT_TRUE(ns.ip("link set d0 address 00:1a:2b:3c:4d:5e"));
  ASSERT_TRUE(ns.ip("addr add 192.0.2.10/24 dev d0"));
  ASSERT_TRUE(ns.ip("-6 addr add 2001:db8::1/64 dev d0 nodad"));
  ASSERT_TRUE(ns.ip("link set d0 up"));
}

std::string example_request(const std::string& port) {
  return "GET /update?host=pc1&version=11.0.0&inet=192.0.2.10&inet6=2001%3Adb8%3A%3A1"
         "&ether=00%3A1a%3A2b%3A3c%3A4d%3A5e HTTP/1.1\r\n"
         "accept-encoding: gzip\r\n"
         "user-agent: lanbeam/11.0.0\r\n"
         "accept: */*\r\n"
         "host: 127.0.0.1:" +
         port + "\r\n\r\n";
}

}  // namespace lanbeam::test
