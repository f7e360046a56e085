#pragma once
// The two ways the read side writes outside text: into HTML and into JSON
// strings. Every field of a report comes from a client and is written
// through one of these, never as it came.

#include <string>
#include <string_view>

namespace lanbeam::server::web {

// Appends `text` as HTML text, safe both between tags and inside a quoted
// attribute value: & < > " ' as references; control bytes, which no field
// legitimately holds and which browsers treat as parse errors, and bytes that
// are not UTF-8 as U+FFFD.
void append_html_escaped(std::string& out, std::string_view text);
std::string html_escape(std::string_view text);

// Appends `text` as one JSON string, quotes included: " and \ escaped,
// control bytes (and DEL) as \n, \t ... or \u00XX, bytes that are not UTF-8
// as U+FFFD, so that the document is valid JSON whatever a client sent.
void append_json_string(std::string& out, std::string_view text);

}  // namespace lanbeam::server::web
