#include "discovery/netlink_dump.h"

#include "logging/log.h"

namespace lanbeam::discovery::netlink {

std::optional<std::vector<InterfaceInfo>> read_interfaces(DumpSource& source) {
  InterfaceTable table;
  if (!read_interfaces_into(source, table)) return std::nullopt;
  return table.take();
}

bool read_interfaces_into(DumpSource& source, InterfaceTable& table) {
  for (int attempt = 1;; ++attempt) {
    // Fresh sequence numbers keep any late answer of an earlier read apart.
    const auto links = static_cast<std::uint32_t>(2 * attempt - 1);
    const auto addresses = links + 1;
    table.clear();
    const bool complete =
        source.dump(DumpKind::links, links, [&](auto datagram) { return table.add_link_datagram(datagram, links); }) &&
        source.dump(DumpKind::addresses, addresses,
                    [&](auto datagram) { return table.add_address_datagram(datagram, addresses); });
    if (!complete) return false;
    if (!table.interrupted() || attempt == MAX_DUMP_ATTEMPTS) return true;
    LB_DEBUG("the interface list changed while it was read (read {} of {}); reading it again", attempt,
             MAX_DUMP_ATTEMPTS);
  }
}

}  // namespace lanbeam::discovery::netlink
