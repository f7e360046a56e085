#pragma once
// The frame every page of the dashboard shares: one self-contained HTML
// document (its style inline, no script, nothing fetched from elsewhere)
// that reads on a phone as well as on a desk.

#include <string>
#include <string_view>

namespace lanbeam::server::web {

// Appends the document's start up to and including <body>; `title` is
// escaped.
void append_page_start(std::string& out, std::string_view title);
// Appends the end of the document.
void append_page_end(std::string& out);

// The page for a host name nobody has reported, to send with a 404.
std::string render_not_found_page(std::string_view host);

}  // namespace lanbeam::server::web
