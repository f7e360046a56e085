#pragma once
// Memory the process freed but still holds, given back to the system. The
// allocator keeps the pages of freed small blocks that lie between live ones
// for later use: the temporary records of start-up, which reads every host
// before the inventory packs them, and what each commit and each burst of
// requests leave between the hosts' entries. With many hosts those pages
// would stay resident for as long as the server runs.

namespace lanbeam::server::inventory {

void give_back_freed_memory();

}  // namespace lanbeam::server::inventory
