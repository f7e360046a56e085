#pragma once
// A report as the inventory keeps it for every host: one string instead of
// a Report's three vectors of strings, each value behind its length. With a
// hundred thousand hosts in memory the vectors' own allocations and headers
// cost more than the addresses they hold. The host's name is not in it: it
// is the inventory's key.

#include <string>
#include <string_view>

#include "server/intake/report.h"

namespace lanbeam::server::inventory {

class PackedReport {
 public:
  PackedReport() : PackedReport(intake::Report{}) {}
  explicit PackedReport(const intake::Report& report);

  // Whether `report` says what this one says, its host aside; compares in
  // place, without unpacking or allocating (every unchanged report asks).
  bool same_as(const intake::Report& report) const;
  // The report again, with `host` as its name.
  intake::Report unpack(std::string host) const;

 private:
  std::string bytes_;
};

}  // namespace lanbeam::server::inventory
