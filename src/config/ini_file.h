#pragma once
// A configuration file as the INI reader takes it, for both programs: read
// in pieces, a UTF-8 byte-order mark skipped, every byte checked as UTF-8 on
// the way, only the wanted section kept.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "config/ini_reader.h"
#include "platform/file_read.h"
#include "util/error.h"

namespace lanbeam::config {

// The bytes of `raw` with a byte-order mark at the start skipped; a byte
// sequence that is not UTF-8 anywhere fails the reading (read gives nothing).
// A sequence cut by the end of a piece waits for the next piece.
class Utf8CheckedInput : public IniInput {
 public:
  explicit Utf8CheckedInput(IniInput& raw) : raw_(raw) {}
  std::optional<std::size_t> read(std::span<char> out) override;
  // Whether the reading stopped at a byte that is not UTF-8.
  bool not_utf8() const { return not_utf8_; }

 private:
  IniInput& raw_;
  std::string carry_;
  bool bom_checked_ = false;
  bool not_utf8_ = false;
};

// An open regular file as an IniInput.
class IniFileInput : public IniInput {
 public:
  explicit IniFileInput(platform::RegularFileReader& file) : file_(file) {}
  std::optional<std::size_t> read(std::span<char> out) override { return file_.read(out); }

 private:
  platform::RegularFileReader& file_;
};

// The section and keys `selection` names from the file at `path`; an error
// names the file and, for a malformed one, the line and why ("... line 3:
// key line without a key", "... line 7: not UTF-8").
std::expected<IniDocument, lanbeam::Error> read_ini_file(const std::string& path, const IniSelection& selection);

}  // namespace lanbeam::config
