#include "server/web/host_page.h"

#include <gtest/gtest.h>

#include "server/web/page.h"
#include "util/ascii.h"

namespace lanbeam::server::web {
namespace {

constexpr store::Seconds NOW = 1797469323;  // 2026-12-17T01:02:03Z

store::HostRecord pc1() {
  store::HostRecord r;
  r.report = {"pc1", "11.1.0", {"10.0.0.2"}, {"2001:db8::1", "fd00::1"}, {}};
  r.first_seen = NOW - 2 * 86400;
  r.last_seen = NOW - 120;
  r.last_changed = NOW - 3600;
  r.source = "192.0.2.7";
  r.credential = "pc1";
  return r;
}

TEST(HostPage, ShowsTheStateAndTheHistoryNewestFirstInWords) {
  const std::vector<store::Event> history = {
      {"pc1", NOW - 2 * 86400, store::EventKind::FirstSeen, ""},
      {"pc1", NOW - 3600, store::EventKind::AddressAppeared, "inet 10.0.0.2"},
      {"pc1", NOW - 3600, store::EventKind::AddressDisappeared, "inet 10.0.0.1"},
      {"pc1", NOW - 7200, store::EventKind::VersionChanged, "11.0.0 -> 11.1.0"},
  };
  const std::string html = render_host_page(pc1(), history, NOW, {.stale_after = 1800});
  EXPECT_NE(html.find("<a href=\"/\">&larr; All hosts</a>"), std::string::npos);
  EXPECT_NE(html.find("<h1>pc1</h1>"), std::string::npos);
  EXPECT_NE(html.find("<dt>IPv6</dt><dd class=\"addr\">2001:db8::1<br>fd00::1</dd>"), std::string::npos);
  EXPECT_NE(html.find("<dt>MAC</dt><dd class=\"addr\"><span class=\"muted\">none</span></dd>"), std::string::npos);
  EXPECT_NE(html.find("<dt>Last seen</dt><dd><time datetime=\"2026-12-17T01:00:03Z\">2026-12-17T01:00:03Z</time> "
                      "<span class=\"muted\">(2 min ago)</span>"),
            std::string::npos);
  EXPECT_NE(html.find("<dt>Reported from</dt><dd class=\"addr\">192.0.2.7</dd>"), std::string::npos);

  const std::string_view in_order[] = {
      "address appeared</td><td class=\"addr\" data-label=\"Detail\">inet 10.0.0.2</td>",
      "address disappeared</td><td class=\"addr\" data-label=\"Detail\">inet 10.0.0.1</td>",
      "version changed</td><td class=\"addr\" data-label=\"Detail\">11.0.0 -&gt; 11.1.0</td>",
      "first seen</td>",
  };
  std::size_t at = 0;
  for (const std::string_view row : in_order) {
    const std::size_t found = html.find(row, at);
    ASSERT_NE(found, std::string::npos) << row;
    at = found + row.size();
  }
}

TEST(HostPage, MarksAStaleHostAndEscapesWhatTheClientSent) {
  store::HostRecord r = pc1();
  r.last_seen = NOW - 1801;
  r.report.version = "<img src=x onerror=alert(1)>";
  const std::vector<store::Event> history = {{"pc1", NOW, store::EventKind::VersionChanged, "1 -> <b>2</b>"}};
  const std::string html = render_host_page(r, history, NOW, {.stale_after = 1800});
  EXPECT_NE(html.find("<h1>pc1 <span class=\"stale-mark\">stale</span></h1>"), std::string::npos);
  EXPECT_NE(html.find("<dt>Version</dt><dd>&lt;img src=x onerror=alert(1)&gt;</dd>"), std::string::npos);
  EXPECT_NE(html.find("1 -&gt; &lt;b&gt;2&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(render_host_page(r, {}, NOW, {}).find("No changes are kept for this host."), std::string::npos);
}

TEST(HostPage, UnknownHostPageEscapesTheName) {
  const std::string html = render_not_found_page("<script>x</script>");
  EXPECT_NE(html.find("No host named <code>&lt;script&gt;x&lt;/script&gt;</code>"), std::string::npos);
  EXPECT_EQ(ascii_lower(html).find("<script"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"/\">"), std::string::npos);
}

}  // namespace
}  // namespace lanbeam::server::web
