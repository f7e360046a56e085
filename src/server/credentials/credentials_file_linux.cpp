#include "server/credentials/credentials_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace lanbeam::server::credentials {

namespace {

constexpr std::size_t MAX_FILE_SIZE = 16 << 20;

FileError os_error(const std::string& doing, const std::string& path, int error) {
  return FileError{doing + " " + path + ": " + std::strerror(error)};
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::expected<std::optional<FileStamp>, FileError> stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(os_error("cannot examine", path, errno));
  }
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::expected<std::optional<std::string>, FileError> read_credentials_file(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(os_error("cannot open", path, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error("cannot examine", path, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(FileError{path + " is not a regular file"});
  if (static_cast<std::uint64_t>(st.st_size) > MAX_FILE_SIZE) {
    return std::unexpected(FileError{path + " is larger than 16 MiB"});
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error("cannot read", path, errno));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > MAX_FILE_SIZE) return std::unexpected(FileError{path + " is larger than 16 MiB"});
  }
  return text;
}

std::expected<void, FileError> write_credentials_file(const std::string& path, const std::string& text) {
  const std::string folder = folder_of(path);
  struct stat owner {};
  if (::stat(path.c_str(), &owner) != 0) {
    if (errno != ENOENT) return std::unexpected(os_error("cannot examine", path, errno));
    if (::stat(folder.c_str(), &owner) != 0) return std::unexpected(os_error("cannot examine", folder, errno));
  }
  const std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return std::unexpected(os_error("cannot create", temporary, errno));
  auto fail = [&](const std::string& doing) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(os_error(doing, temporary, error));
  };
  // Only root may give a file away; anyone else keeps their own.
  if (::geteuid() == 0 && ::fchown(fd.get(), owner.st_uid, owner.st_gid) != 0) return fail("cannot set the owner of");
  if (::fchmod(fd.get(), 0600) != 0) return fail("cannot set the mode of");
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = ::write(fd.get(), text.data() + written, text.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    written += static_cast<std::size_t>(put);
  }
  if (::fsync(fd.get()) != 0) return fail("cannot sync");
  if (::close(fd.release()) != 0) return fail("cannot close");
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot rename");
  // The rename itself is only durable once the folder is synced.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace lanbeam::server::credentials
