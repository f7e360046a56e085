#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/resident_pages.h"

namespace lanbeam::platform {
namespace {

// MADV_PAGEOUT reclaims the pages as memory pressure would: a clean page is
// dropped and read back from the file when next touched, a written one goes
// to swap or stays; pages other processes map too are left alone. It never
// changes what the memory holds, unlike MADV_DONTNEED, which would undo
// what the start-up wrote into the relocated data (and a debugger's
// breakpoints).
#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

void page_out(std::uintptr_t start, std::uintptr_t end) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  start &= ~(page - 1);
  end = (end + page - 1) & ~(page - 1);
  // An older kernel answers EINVAL: the pages stay, which is only memory.
  if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
}

int page_out_image(dl_phdr_info* info, std::size_t, void*) {
  // The first object listed is the program itself; shared libraries and the
  // kernel's vDSO, which other processes map too, come after it.
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    // The code and constants, and the relocated data made read-only after
    // start-up; the writable data and the heap are the cycles' own.
    const bool read_only_load = header.p_type == PT_LOAD && (header.p_flags & PF_W) == 0;
    if (read_only_load || header.p_type == PT_GNU_RELRO) {
      const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
      page_out(start, start + header.p_memsz);
    }
  }
  return 1;  // the program only
}

}  // namespace

void release_image_pages() { (void)dl_iterate_phdr(page_out_image, nullptr); }

}  // namespace lanbeam::platform
