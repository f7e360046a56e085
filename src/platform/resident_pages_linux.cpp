#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/resident_pages.h"

namespace lanbeam::platform {
namespace {

// MADV_DONTNEED on a private file mapping drops the process's own page-table
// entries: the next touch maps the page again from the file's cache, without
// a disk read while the system keeps it. That is exact only for pages never
// written, so it is asked for the segments that were never writable (the
// code and the constants), not for the relocated data that start-up wrote
// before it was made read-only: a written page would fall back to the file's
// bytes, as would a breakpoint a debugger set before the first pause.
// (MADV_PAGEOUT, which keeps what any page holds, pages out a file's pages
// only for a process that may write the file: not for a service that runs a
// binary root owns.)
void drop(std::uintptr_t start, std::uintptr_t end) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  start = (start + page - 1) & ~(page - 1);  // a page shared with writable data stays
  end &= ~(page - 1);
  if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

int drop_image_pages(dl_phdr_info* info, std::size_t, void*) {
  // The first object listed is the program itself; shared libraries and the
  // kernel's vDSO come after it.
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD && (header.p_flags & PF_W) == 0) {
      const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
      drop(start, start + header.p_memsz);
    }
  }
  return 1;  // the program only
}

}  // namespace

void release_image_pages() { (void)dl_iterate_phdr(drop_image_pages, nullptr); }

}  // namespace lanbeam::platform
