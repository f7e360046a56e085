// The program as the systemd unit runs it: with the unit's environment and
// under its system-call filter, applied with libseccomp by
// tests/support/run_under_unit.py from the unit file itself, as systemd
// would, except that a call outside the list kills the process instead of
// failing with the unit's error number.
#include <gtest/gtest.h>

#include <fstream>

#include "support/example_host.h"
#include "support/lanbeam_launch.h"
#include "support/loopback_server.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"

namespace lanbeam::test {
namespace {

using std::chrono::seconds;

constexpr int KILLED_BY_SIGSYS = 128 + 31;

std::string unit_file() { return source_dir() + "/packaging/lanbeam.service.in"; }

// lanbeam under `unit`, with a private /lanbeam, in `netns` unless empty.
LanbeamLaunch under_unit(const std::string& unit, std::vector<std::string> args, const std::string& log_dir,
                         const std::string& netns = "") {
  LanbeamLaunch launch(std::move(args));
  launch.with_env({"LANBEAM_LOG=debug"})
      .with_log_dir(log_dir)
      .through_shell("helper=$1; shift; exec /usr/bin/python3 \"$helper\" '" + unit + "' \"$0\" \"$@\"",
                     source_dir() + "/tests/support/run_under_unit.py");
  if (!netns.empty()) launch.in_netns(netns);
  return launch;
}

TEST(ServiceEndToEnd, AWholeCycleRunsUnderTheUnitsFilterAndTheJournalGetsPlainText) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  NetNamespace ns, peer;
  ASSERT_NO_FATAL_FAILURE(add_example_interface(ns, peer));
  LoopbackServer server(always(raw("HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok")), ns.name());
  const std::string port = std::to_string(server.port());
  TempDir log_dir;
  Child lanbeam(lanbeam_process(
      under_unit(unit_file(), {"--url", "http://127.0.0.1:" + port + "/update", "--host", "pc1", "-i", "7"},
                 log_dir.path(), ns.name())));

  ASSERT_TRUE(server.wait_requests(1, seconds(10))) << lanbeam.err();
  EXPECT_EQ(server.requests()[0], example_request(port));
  // The pause after a success: the cycle ran to its end.
  EXPECT_EQ(lanbeam.wait_sleep(seconds(10)), 7u) << lanbeam.err();
  // Standard error reaches the test through a reader thread: waited for, not
  // read once.
  EXPECT_TRUE(lanbeam.wait_stderr("DNS update response: Ok(Response { status: 200", seconds(10))) << lanbeam.err();
  EXPECT_EQ(lanbeam.err().find('\x1b'), std::string::npos) << "colour sequences on standard error: " << lanbeam.err();
}

TEST(ServiceEndToEnd, AFailedHandshakeRunsUnderTheUnitsFilter) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  const TestCertificates certificates = make_test_certificates(false);
  LoopbackServer server(always(reply("HTTP/1.1 200 OK")),
                        TlsIdentity{certificates.server_certificate_file, certificates.server_key_file});
  TempDir log_dir;
  // A name, so that the resolver's thread runs too; the test CA is none of
  // the built-in roots, so verification fails and the failure's pause follows.
  Child lanbeam(lanbeam_process(under_unit(
      unit_file(), {"--url", "https://localhost:" + std::to_string(server.port()) + "/", "-i", "7"}, log_dir.path())));
  ASSERT_TRUE(lanbeam.wait_stderr("certificate verify failed", seconds(10))) << lanbeam.err();
  EXPECT_EQ(lanbeam.wait_sleep(seconds(10)), 60u) << lanbeam.err();
}

// Guards the two tests above: the helper really applies the unit's list.
TEST(ServiceEndToEnd, ACallOutsideTheFilterEndsTheProcess) {
  SKIP_UNLESS_ROOT("for network and mount namespaces");
  TempDir dir;
  const std::string unit = dir.path() + "/no-network.service";
  std::ofstream(unit) << "[Service]\nSystemCallFilter=@system-service\nSystemCallFilter=~@network-io\n";
  TempDir log_dir;
  const ProcessResult result =
      run_lanbeam(under_unit(unit, {"--url", "http://127.0.0.1:9/", "-i", "7"}, log_dir.path()));
  EXPECT_EQ(result.status, KILLED_BY_SIGSYS) << result.err;
  EXPECT_NE(result.err.find("starting lanbeam"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace lanbeam::test
