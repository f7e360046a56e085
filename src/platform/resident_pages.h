#pragma once
// Giving back the pages of the program's image that start-up used once.

namespace lanbeam::platform {

// Asks the OS to take the program's code and constants out of its resident
// memory. Start-up runs much code a cycle never runs again (the settings,
// the URL and Unicode tables, the certificates), and each page it touched
// would otherwise stay resident through every pause of a process that runs
// for months. Nothing is lost: the OS maps a page again from the program's
// file when it is next touched, so what stays resident afterwards is what
// the cycles use. Best effort: a system that cannot do it leaves the pages
// where they are.
void release_image_pages();

}  // namespace lanbeam::platform
