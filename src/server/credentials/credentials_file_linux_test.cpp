#include "server/credentials/credentials_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace lanbeam::server::credentials {
namespace {

TEST(CredentialsFile, IsReplacedWholeAndReadableByItsOwnerOnly) {
  test::TempDir dir;
  const std::string path = dir.path() + "/credentials";
  auto missing = read_credentials_file(path);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  ASSERT_TRUE(write_credentials_file(path, "one\n"));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(write_credentials_file(path, "two\n"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_credentials_file(path).value(), std::optional<std::string>("two\n"));
  EXPECT_NE(::stat((path + ".new").c_str(), &st), 0);  // nothing left beside it
  const auto missing_folder = write_credentials_file(dir.path() + "/no/such/file", "x");
  ASSERT_FALSE(missing_folder);
  EXPECT_NE(missing_folder.error().message.find("/no/such"), std::string::npos);
}

}  // namespace
}  // namespace lanbeam::server::credentials
