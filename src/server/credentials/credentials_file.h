#pragma once
// The credentials file on disk: read whole, replaced whole. A new version is
// written beside the old, synced and renamed over it, so a crash leaves the
// old file or the new one, never half of one; it is readable by its owner
// alone, as it is the list of who may report.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace lanbeam::server::credentials {

struct FileError {
  std::string message;
};

// What identifies one version of the file: when it changes, read it again.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path`, or nothing when it does not exist.
std::expected<std::optional<FileStamp>, FileError> stamp_of(const std::string& path);

// The file's text; nothing when it does not exist. Files above 16 MiB are
// refused.
std::expected<std::optional<std::string>, FileError> read_credentials_file(const std::string& path);

// Replaces the file with `text`, mode 0600. A new file takes the owner and
// group of its folder, so that the service's user can read what root wrote
// into the service's folder; a replaced file keeps its own.
std::expected<void, FileError> write_credentials_file(const std::string& path, const std::string& text);

}  // namespace lanbeam::server::credentials
