// The built binary as a black box: what it prints and how it exits before
// the update loop starts.
#include <gtest/gtest.h>

#include "support/lanbeam_launch.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace lanbeam::test {
namespace {

ProcessResult run_lanbeam(std::vector<std::string> args) { return run_lanbeam(LanbeamLaunch(std::move(args))); }

const char USAGE_TAIL[] = "\n\nUsage: lanbeam [OPTIONS]\n\nFor more information, try '--help'.\n";

TEST(CliEndToEnd, HelpAndVersionExitZeroOnStandardOutput) {
  const auto help = run_lanbeam({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out,
            "Usage: lanbeam [OPTIONS]\n\nOptions:\n"
            "  -c, --config <CONFIG>      path to config file\n"
            "  -u, --url <URL>            base url to send data to\n"
            "      --host <HOST>          hostname to be identified as\n"
            "  -i, --interval <INTERVAL>  update interval in seconds\n"
            "  -h, --help                 Print help\n"
            "  -V, --version              Print version\n");

  const auto version = run_lanbeam({"--version", "--bogus"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "lanbeam 11.0.0\n");
  EXPECT_EQ(version.err, "");
}

TEST(CliEndToEnd, UsageErrorsExitTwoOnStandardError) {
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--bogus", "--version"}, "unexpected argument '--bogus' found"},
      {{"-i", "-5"}, "a value is required for '--interval <INTERVAL>' but none was supplied"},
      {{"-i", "18446744073709551616"},
       "invalid value '18446744073709551616' for '--interval <INTERVAL>': number too large to fit in target type"},
      {{"--url", "a", "--url", "a"}, "the argument '--url <URL>' cannot be used multiple times"},
  };
  for (const auto& c : cases) {
    const auto result = run_lanbeam(c.args);
    EXPECT_EQ(result.status, 2) << c.reason;
    EXPECT_EQ(result.out, "") << c.reason;
    EXPECT_EQ(result.err, "error: " + c.reason + USAGE_TAIL);
  }
}

// Past the command line the program logs to /lanbeam, so these runs get a
// private /lanbeam of their own.
ProcessResult run_lanbeam_logged(const TempDir& log_dir, std::vector<std::string> args,
                                 std::vector<std::string> env = {}) {
  return run_lanbeam(LanbeamLaunch(std::move(args)).with_env(std::move(env)).with_log_dir(log_dir.path()));
}

TEST(CliEndToEnd, StartUpFailuresExitOneWithTheMessage) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  TempDir log_dir, home;
  const auto no_url = run_lanbeam_logged(log_dir, {}, {"HOME=" + home.path()});
  EXPECT_EQ(no_url.status, 1);
  EXPECT_TRUE(no_url.err.ends_with("Error: no url configured\n")) << no_url.err;

  const auto missing = run_lanbeam_logged(log_dir, {"-c", home.path() + "/none.ini"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.ends_with("Error: config file " + home.path() + "/none.ini does not exist\n")) << missing.err;

  const auto directory = run_lanbeam_logged(log_dir, {"--config", home.path()});
  EXPECT_EQ(directory.status, 1);
  EXPECT_TRUE(directory.err.ends_with("Error: config file " + home.path() + " does not exist\n")) << directory.err;
}

TEST(CliEndToEnd, SettingsComeFromTheHomeConfigFileUnderTheCommandLine) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  TempDir log_dir, home;
  const std::string file = home.write_file(
      ".lanbeam.conf", "[General]\nUrl = \"http://u:secret@127.0.0.1:1/update\"\nHost=Box\nInterval=5\n");
  Child child(lanbeam_process(
      LanbeamLaunch({"-i", "0"}).with_env({"HOME=" + home.path(), "LANBEAM_LOG=debug"}).with_log_dir(log_dir.path())));
  ASSERT_TRUE(child.wait_stderr("Failed to update DNS", std::chrono::seconds(10))) << child.err();
  const std::string err = child.err();
  EXPECT_NE(err.find("cfg_fn: \"" + file + "\"\n"), std::string::npos) << err;
  EXPECT_NE(err.find("cfg_ini: IniConfig { url: Some(\"http://u:****@127.0.0.1:1/update\"), host: Some(\"Box\"), "
                     "interval: Some(5) }\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("cfg: Config { url: \"http://u:****@127.0.0.1:1/update\", host: \"Box\", interval: 0 }\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("secret"), std::string::npos) << "the password reached the console";
}

// However the URL is written, and wherever it comes from, its password shows
// in no console line and no log file line, at the most verbose level too.
TEST(CliEndToEnd, NoLevelWritesTheUrlPassword) {
  SKIP_UNLESS_ROOT("for a private mount namespace on /lanbeam");
  const struct {
    std::string url;
    bool in_file;
    std::string masked;  // how the debug records show the URL
    bool exits;          // a URL the parser rejects ends the program
  } cases[] = {
      // Tabs and newlines are dropped by the parser, so the password is there.
      {"foo:/\t/u:secret@127.0.0.1:1/", false, R"(foo:/\t/u:****@127.0.0.1:1/)", false},
      {"HTTP://u:se\ncret@127.0.0.1:1/", false, R"(HTTP://u:****@127.0.0.1:1/)", false},
      // A "/" or an "@" inside the password.
      {"http://u:se/cret@127.0.0.1:1/", true, "http://u:****@127.0.0.1:1/", true},
      {"http://a:se@cret@127.0.0.1:1/", true, "http://a:****@127.0.0.1:1/", false},
      // Three slashes: an empty host and a path to the parser, a password to
      // a person; the client never sends such a URL.
      {"foo:///u:secret@127.0.0.1:1/", false, "foo:///u:****@127.0.0.1:1/", false},
      {"file:///u:secret@127.0.0.1:1/", true, "file:///u:****@127.0.0.1:1/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TempDir log_dir, home;
    std::vector<std::string> args = {"-i", "0"};
    if (c.in_file) {
      home.write_file(".lanbeam.conf", "[General]\nUrl = \"" + c.url + "\"\n");
    } else {
      args.insert(args.end(), {"-u", c.url});
    }
    std::string err, out;
    {
      Child child(lanbeam_process(
          LanbeamLaunch(args).with_log_dir(log_dir.path()).with_env({"HOME=" + home.path(), "LANBEAM_LOG=trace"})));
      if (c.exits) {
        ASSERT_TRUE(child.wait_exit(std::chrono::seconds(10))) << child.err();
      } else {
        ASSERT_TRUE(child.wait_stderr("Failed to update DNS", std::chrono::seconds(10))) << child.err();
      }
      child.kill();
      err = child.err();
      out = child.out();
    }
    const std::string file = read_file(log_dir.path() + "/lanbeam.log");
    EXPECT_NE(err.find("cfg: Config { url: \"" + c.masked + "\""), std::string::npos) << err;
    EXPECT_NE(file.find("cfg: Config { url: \"" + c.masked + "\""), std::string::npos) << file;
    for (const std::string& text : {err, out, file}) EXPECT_EQ(text.find("cret"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace lanbeam::test
