#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/resident_pages.h"

namespace lanbeam::platform {
namespace {

// MADV_DONTNEED on a private file mapping drops the process's own page-table
// entries: the next touch maps the page again from the file's cache, without
// a disk read while the system keeps it. That is exact only for a page that
// still is the file's, so it is asked only for the segments that were never
// writable (the code and the constants), not for the relocated data start-up
// wrote before it was made read-only, and not at all while a debugger is
// attached: its breakpoints are written into the code pages and would fall
// back to the file's bytes. (MADV_PAGEOUT, which keeps what any page holds,
// pages out a file's pages only for a process that may write the file: not
// for a service that runs a binary root owns.)
void drop(std::uintptr_t start, std::uintptr_t end) {
  if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// The program's image from its ELF header on, which the linker places at the
// start of its first segment. Of unknown size: the program headers follow.
extern "C" const unsigned char __ehdr_start[];

void drop_image_pages() {
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  ElfW(Ehdr) elf;
  std::memcpy(&elf, __ehdr_start, sizeof elf);
  const auto image = reinterpret_cast<std::uintptr_t>(__ehdr_start);
  const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(image + elf.e_phoff);
  // The segment that holds the ELF header tells where the program was loaded.
  std::uintptr_t bias = 0;
  for (ElfW(Half) i = 0; i < elf.e_phnum; ++i) {
    if (headers[i].p_type == PT_LOAD && headers[i].p_offset == 0) {
      bias = image - headers[i].p_vaddr;
      break;
    }
  }
  for (ElfW(Half) i = 0; i < elf.e_phnum; ++i) {
    const ElfW(Phdr)& header = headers[i];
    if (header.p_type == PT_LOAD && (header.p_flags & PF_W) == 0) {
      const std::uintptr_t start = bias + header.p_vaddr;
      // Whole pages only: one shared with writable data stays.
      drop((start + page - 1) & ~(page - 1), (start + header.p_memsz) & ~(page - 1));
    }
  }
}

// Whether the kernel says no process traces this one ("TracerPid:\t0").
// Unreadable counts as traced: then nothing is dropped.
bool untraced() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got <= 0) return false;
  const std::string_view status(buffer, static_cast<std::size_t>(got));
  constexpr std::string_view TRACER = "TracerPid:\t";
  const std::size_t at = status.find(TRACER);
  return at != std::string_view::npos && status.substr(at + TRACER.size()).starts_with("0\n");
}

}  // namespace

void release_image_pages() {
  if (untraced()) drop_image_pages();
}

}  // namespace lanbeam::platform
