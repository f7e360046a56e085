#pragma once
// Memory the process freed but still holds, given back to the system.
// Start-up reads every host into temporary records before the inventory packs
// them; the allocator keeps the freed pages of those small blocks, between
// the live ones, for later use that never comes, and a server with many hosts
// would show them as resident for as long as it runs.

namespace lanbeam::server::app {

void give_back_freed_memory();

}  // namespace lanbeam::server::app
