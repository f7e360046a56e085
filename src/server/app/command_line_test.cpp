#include "server/app/command_line.h"

#include <gtest/gtest.h>

namespace lanbeam::server::app {
namespace {

std::variant<ServerArgs, ServerArgsExit> read(std::vector<std::string> words) {
  words.insert(words.begin(), "lanbeam-server");
  return read_server_command_line(words);
}

TEST(ServerCommandLine, CommandsAndTheirArguments) {
  auto serve = read({"--config", "/x.ini"});
  ASSERT_TRUE(std::holds_alternative<ServerArgs>(serve));
  EXPECT_EQ(std::get<ServerArgs>(serve).command, Command::Serve);
  EXPECT_EQ(std::get<ServerArgs>(serve).config, "/x.ini");

  auto add = read({"add-client", "office", "--hosts", "PC1,pc2.lan", "-c", "/y.ini"});
  ASSERT_TRUE(std::holds_alternative<ServerArgs>(add));
  const auto& a = std::get<ServerArgs>(add);
  EXPECT_EQ(a.command, Command::AddClient);
  EXPECT_EQ(a.name, "office");
  EXPECT_EQ(a.hosts, (std::vector<std::string>{"pc1", "pc2.lan"}));
  EXPECT_FALSE(a.any_host);
  EXPECT_EQ(a.config, "/y.ini");

  auto any = read({"add-client", "--any-host", "office"});
  ASSERT_TRUE(std::holds_alternative<ServerArgs>(any)) << std::get<ServerArgsExit>(any).err;
  EXPECT_TRUE(std::get<ServerArgs>(any).any_host);
  EXPECT_EQ(std::get<ServerArgs>(any).name, "office");

  for (const auto& [words, command] :
       std::vector<std::pair<std::vector<std::string>, Command>>{{{"remove-client", "office"}, Command::RemoveClient},
                                                                 {{"list-clients"}, Command::ListClients},
                                                                 {{"add-admin", "root"}, Command::AddAdmin},
                                                                 {{"remove-admin", "root"}, Command::RemoveAdmin}}) {
    auto parsed = read(words);
    ASSERT_TRUE(std::holds_alternative<ServerArgs>(parsed)) << words[0];
    EXPECT_EQ(std::get<ServerArgs>(parsed).command, command);
  }
}

TEST(ServerCommandLine, HelpVersionAndMistakes) {
  const auto help = std::get<ServerArgsExit>(read({"--help"}));
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("add-client NAME"), std::string::npos);
  EXPECT_EQ(std::get<ServerArgsExit>(read({"-V"})).out.rfind("lanbeam-server ", 0), 0u);
  struct Case {
    std::vector<std::string> words;
    std::string says;
  };
  for (const auto& c : std::vector<Case>{
           {{"frobnicate"}, "unknown command frobnicate"},
           {{"--frob"}, "unknown option --frob"},
           {{"--config"}, "--config needs a value"},
           {{"add-client"}, "add-client needs a NAME"},
           {{"add-client", "office"}, "either --hosts"},
           {{"add-client", "office", "--any-host", "--hosts", "pc1"}, "either --hosts"},
           {{"add-client", "office", "--hosts", "pc_1"}, "\"pc_1\" is not a valid host name"},
           {{"add-client", "a:b", "--any-host"}, "is not a valid name"},
           {{"list-clients", "extra"}, "unexpected extra"},
           {{"remove-admin", "root", "--any-host"}, "unexpected --any-host"},
       }) {
    const auto parsed = read(c.words);
    ASSERT_TRUE(std::holds_alternative<ServerArgsExit>(parsed)) << c.says;
    const auto& exit = std::get<ServerArgsExit>(parsed);
    EXPECT_EQ(exit.status, 2);
    EXPECT_NE(exit.err.find(c.says), std::string::npos) << exit.err;
  }
}

}  // namespace
}  // namespace lanbeam::server::app
