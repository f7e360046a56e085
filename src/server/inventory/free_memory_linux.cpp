#include <malloc.h>

#include "server/inventory/free_memory.h"

namespace lanbeam::server::inventory {

// Every arena's free pages, not only those at the top of the heap.
void give_back_freed_memory() { ::malloc_trim(0); }

}  // namespace lanbeam::server::inventory
