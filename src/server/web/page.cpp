#include "server/web/page.h"

#include "server/web/escape.h"

namespace lanbeam::server::web {
namespace {

// Wide screens get a table; below 40em each row becomes a card whose cells
// carry their column's name (data-label), so nothing needs sideways
// scrolling. Long IPv6 addresses may break anywhere.
constexpr std::string_view STYLE = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",sans-serif;margin:0 auto;max-width:80em;padding:1em;color:#1b1b1b;background:#fff;line-height:1.4}
h1{font-size:1.5em;margin:.2em 0}
h2{font-size:1.2em;margin-top:1.5em}
a{color:#0645ad}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;padding:.4em .6em;border-bottom:1px solid #ddd;vertical-align:top}
th a{color:inherit}
.addr{font-family:ui-monospace,monospace;overflow-wrap:anywhere}
.abs,.muted{color:#5f5f5f;font-size:.85em}
.abs{display:block}
.stale-mark{background:#a4001d;color:#fff;border-radius:.3em;padding:0 .4em;font-size:.8em;white-space:nowrap}
tr.stale{background:#fff3f3}
.counts{display:flex;flex-wrap:wrap;gap:.4em 1.5em;margin:.5em 0;padding:0;list-style:none}
form{margin:.8em 0}
input[type=search]{font-size:1em;padding:.3em;max-width:100%}
button{font-size:1em;padding:.3em .8em}
code{background:#f2f2f2;padding:0 .2em}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.3em 1em}
dt{font-weight:600}
dd{margin:0}
@media (max-width:40em){
thead,thead tr{display:flex;flex-wrap:wrap;gap:.2em 1em}
thead tr{border:0;margin:0 0 .5em}
thead th{border:0;padding:.2em 0}
thead th.plain{display:none}
table,tbody,tr,td{display:block}
tr{border:1px solid #ddd;border-radius:.3em;margin-bottom:.7em}
td{border:0;padding:.25em .6em}
td::before{content:attr(data-label);display:block;font-size:.75em;font-weight:600;color:#5f5f5f}
dl{grid-template-columns:1fr}
dd{margin-bottom:.4em}
}
)";

}  // namespace

void append_page_start(std::string& out, std::string_view title) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  append_html_escaped(out, title);
  out += "</title>\n<style>";
  out += STYLE;
  out += "</style>\n</head>\n<body>\n";
}

void append_page_end(std::string& out) { out += "</body>\n</html>\n"; }

std::string render_not_found_page(std::string_view host) {
  std::string out;
  append_page_start(out, "Unknown host - lanbeam-server");
  out += "<p><a href=\"/\">&larr; All hosts</a></p>\n<h1>Unknown host</h1>\n<p>No host named <code>";
  append_html_escaped(out, host);
  out += "</code> has reported to this server.</p>\n";
  append_page_end(out);
  return out;
}

}  // namespace lanbeam::server::web
