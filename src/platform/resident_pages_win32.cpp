#include <windows.h>

#include "platform/resident_pages.h"

namespace lanbeam::platform {

// Windows trims the whole working set at once: the pages move to the
// standby list and come back on their next touch without a disk read while
// the memory is not needed elsewhere.
void release_image_pages() {
  (void)SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

}  // namespace lanbeam::platform
