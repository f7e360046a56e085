#include "server/app/credential_commands.h"

#include <gtest/gtest.h>

#include "server/access/authenticator.h"
#include "support/temp_dir.h"
#include "util/base64.h"

namespace lanbeam::server::app {
namespace {

class CredentialCommands : public ::testing::Test {
 protected:
  CommandResult run(Command command, std::string name = "", std::vector<std::string> hosts = {}, bool any = false) {
    ServerArgs args;
    args.command = command;
    args.name = std::move(name);
    args.hosts = std::move(hosts);
    args.any_host = any;
    return run_credential_command(args, config_);
  }

  test::TempDir dir_;
  ServerConfig config_ = [this] {
    ServerConfig c;
    c.credentials = dir_.path() + "/credentials";
    c.public_url = "http://inv.example:8080/update";
    return c;
  }();
};

TEST_F(CredentialCommands, AddedClientsCanReportWithThePrintedUrlAndRemovedOnesCannot) {
  const auto added = run(Command::AddClient, "office", {"pc1", "pc2"});
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string prefix = "\nUrl = http://office:";
  const auto at = added.out.find(prefix);
  ASSERT_NE(at, std::string::npos) << added.out;
  const std::string secret = added.out.substr(at + prefix.size(), 40);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << added.out;
  EXPECT_EQ(added.out.substr(at + prefix.size() + 40), "@inv.example:8080/update\n") << added.out;

  access::Authenticator auth(config_.credentials);
  const auto allowed = auth.check("Basic " + base64_encode("office:" + secret), credentials::Role::Client);
  ASSERT_EQ(allowed.verdict, access::Verdict::Allowed);
  EXPECT_TRUE(access::may_report(*allowed.credential, "pc2"));
  EXPECT_FALSE(access::may_report(*allowed.credential, "pc3"));

  EXPECT_EQ(run(Command::AddClient, "office", {}, true).status, 1);  // the name is taken
  EXPECT_EQ(run(Command::AddAdmin, "root").status, 0);
  const auto listed = run(Command::ListClients);
  EXPECT_EQ(listed.out, "client  office  pc1,pc2\nadmin   root  -\n");
  EXPECT_EQ(listed.out.find(secret), std::string::npos);

  EXPECT_EQ(run(Command::RemoveAdmin, "office").status, 1);  // a client, not an administrator
  EXPECT_EQ(run(Command::RemoveClient, "office").status, 0);
  access::Authenticator after(config_.credentials);
  EXPECT_EQ(after.check("Basic " + base64_encode("office:" + secret), credentials::Role::Client).verdict,
            access::Verdict::Refused);
  EXPECT_EQ(run(Command::RemoveClient, "office").status, 1);
}

TEST_F(CredentialCommands, AMalformedFileIsNotOverwritten) {
  ASSERT_TRUE(credentials::write_credentials_file(config_.credentials, "client broken\n"));
  const auto added = run(Command::AddClient, "office", {}, true);
  EXPECT_EQ(added.status, 1);
  EXPECT_NE(added.err.find("line 1"), std::string::npos) << added.err;
  EXPECT_EQ(credentials::read_credentials_file(config_.credentials).value(),
            std::optional<std::string>("client broken\n"));
}

TEST(ClientUrl, TheDefaultBaseAndTheUserInformation) {
  ServerConfig c;
  c.listen = "[::]:9000";
  c.path = "/nic/update";
  EXPECT_EQ(default_public_url(c, "inv"), "http://inv:9000/nic/update");
  EXPECT_EQ(client_url_line("https://inv.example/u", "pc", "ab12"), "Url = https://pc:ab12@inv.example/u");
}

}  // namespace
}  // namespace lanbeam::server::app
