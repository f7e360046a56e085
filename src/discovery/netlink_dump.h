#pragma once
// Reads the interface list as a pair of rtnetlink dumps (links, then
// addresses), again when a change disturbed them.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "discovery/interfaces.h"
#include "discovery/netlink_messages.h"

namespace lanbeam::discovery::netlink {

enum class DumpKind { links, addresses };

// Takes one received datagram of a dump and says where the dump stands.
using DumpFeed = std::function<DumpState(std::span<const std::uint8_t> datagram)>;

// Where the dumps come from: the kernel, or a test's canned replies.
class DumpSource {
 public:
  virtual ~DumpSource() = default;
  // Requests one dump numbered `sequence` and hands every datagram of the
  // answer to `feed` until it reports done; false when anything fails.
  virtual bool dump(DumpKind kind, std::uint32_t sequence, const DumpFeed& feed) = 0;
};

// How often both dumps are read before a disturbed read is used as it is.
inline constexpr int MAX_DUMP_ATTEMPTS = 4;

// The interfaces from both dumps of `source`. A read the kernel marks as
// disturbed, or that lists an entry twice, is repeated, up to
// MAX_DUMP_ATTEMPTS reads in all, the last of them used whatever its mark
// (without the repeats); each repeat writes a Debug record. Nothing when a
// dump fails.
std::optional<std::vector<InterfaceInfo>> read_interfaces(DumpSource& source);

// The same into `table` (its interfaces()), which keeps the room of its earlier
// enumerations; false when a dump fails.
bool read_interfaces_into(DumpSource& source, InterfaceTable& table);

}  // namespace lanbeam::discovery::netlink
