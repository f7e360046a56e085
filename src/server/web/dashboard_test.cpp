#include "server/web/dashboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/ascii.h"

namespace lanbeam::server::web {
namespace {

constexpr store::Seconds NOW = 1797469323;  // 2026-12-17T01:02:03Z
constexpr std::string_view HOSTILE_VERSION = "<script>alert(1)</script>\"'";

store::HostRecord host(std::string name, std::string version, store::Seconds age, std::vector<std::string> inet,
                       std::vector<std::string> inet6, std::vector<std::string> ether) {
  store::HostRecord r;
  r.report = {std::move(name), std::move(version), std::move(inet), std::move(inet6), std::move(ether)};
  r.first_seen = NOW - 86400;
  r.last_seen = NOW - age;
  r.last_changed = NOW - 3600;
  r.source = "192.0.2.200";
  return r;
}

// Out of every order the page may show them in; bravo is stale, delta
// exactly at the stale limit.
const std::vector<store::HostRecord>& fixture() {
  static const std::vector<store::HostRecord> hosts = {
      host("charlie", std::string(HOSTILE_VERSION), 10, {"10.0.1.5"}, {"fd00::5"}, {"02:00:00:00:00:0c"}),
      host("alpha", "11.9.0", 180, {"10.0.0.1", "10.0.0.2"}, {"2001:db8::a"}, {"00:1a:2b:3c:4d:5e"}),
      host("delta", "11.9.0", 1800, {}, {"2001:db8::d"}, {}),
      host("bravo", "11.10.0", 7200, {"192.0.2.7"}, {}, {}),
  };
  return hosts;
}

std::string render(std::string_view raw_query, const std::vector<store::HostRecord>& hosts = fixture()) {
  return render_dashboard(hosts, parse_dashboard_query(raw_query), {.now = NOW, .stale_after = 1800});
}

// The host names of the table's rows, top to bottom.
std::string row_names(const std::string& html) {
  std::string names;
  constexpr std::string_view LINK = "<td data-label=\"Host\"><a href=\"/hosts/";
  for (auto at = html.find(LINK); at != std::string::npos; at = html.find(LINK, at + 1)) {
    const auto text = html.find("\">", at + LINK.size()) + 2;
    if (!names.empty()) names += ' ';
    names += html.substr(text, html.find('<', text) - text);
  }
  return names;
}

std::string counts(const std::string& html) {
  auto value = [&html](std::string_view id) {
    const auto at = html.find(std::string("id=\"") + std::string(id) + "\">");
    if (at == std::string::npos) return std::string("?");
    const auto start = html.find('>', at) + 1;
    return html.substr(start, html.find('<', start) - start);
  };
  return value("count-hosts") + "/" + value("count-stale") + "/" + value("count-shown");
}

TEST(DashboardQuery, ReadsFilterSortAndOrderFromTheRawQuery) {
  struct Case {
    std::string_view raw;
    DashboardQuery query;
  };
  const Case cases[] = {
      {"", {}},
      {"q=PC1&sort=seen&order=desc", {"PC1", SortKey::Seen, true}},
      {"sort=version", {"", SortKey::Version, false}},
      {"sort=bogus&order=desc", {"", SortKey::Name, true}},
      {"sort=SEEN&order=DESC", {"", SortKey::Name, false}},
      {"sort=version&sort=seen&q=a&q=b", {"a", SortKey::Version, false}},
      {"q=+10.0.0%09+", {"10.0.0", SortKey::Name, false}},
      {"q=%22%3E%3Cscript%3E&x=1", {"\"><script>", SortKey::Name, false}},
      {"q", {"", SortKey::Name, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_dashboard_query(c.raw), c.query) << c.raw;
}

TEST(Dashboard, SortsByTheColumnAskedForWithTheNameBreakingTies) {
  struct Case {
    std::string_view raw_query;
    std::string_view names;
  };
  const Case cases[] = {
      {"", "alpha bravo charlie delta"},
      {"sort=name&order=desc", "delta charlie bravo alpha"},
      {"sort=seen", "bravo delta alpha charlie"},
      {"sort=seen&order=desc", "charlie alpha delta bravo"},
      {"sort=version", "alpha delta bravo charlie"},  // 11.9.0 before 11.10.0
      {"sort=version&order=desc", "charlie bravo alpha delta"},
      {"sort=bogus&order=desc", "delta charlie bravo alpha"},
  };
  for (const Case& c : cases) EXPECT_EQ(row_names(render(c.raw_query)), c.names) << c.raw_query;
}

TEST(Dashboard, FiltersOnAnyPartOfTheNameOrAnAddressIgnoringCase) {
  struct Case {
    std::string_view raw_query;
    std::string_view names;
    std::string_view counts;  // hosts/stale/shown
  };
  const Case cases[] = {
      {"q=", "alpha bravo charlie delta", "4/1/4"},
      {"q=ALPH", "alpha", "4/1/1"},
      {"q=10.0.0", "alpha", "4/1/1"},  // not 10.0.1.5
      {"q=2001%3ADB8%3A%3A", "alpha delta", "4/1/2"},
      {"q=00%3A1A%3A2b", "alpha", "4/1/1"},
      {"q=192.0.2.7&sort=seen&order=desc", "bravo", "4/1/1"},
      {"q=script", "", "4/1/0"},  // the version is not searched
  };
  for (const Case& c : cases) {
    const std::string html = render(c.raw_query);
    EXPECT_EQ(row_names(html), c.names) << c.raw_query;
    EXPECT_EQ(counts(html), c.counts) << c.raw_query;
  }
  EXPECT_NE(render("q=nothing").find("No host's name or address contains <code>nothing</code>"), std::string::npos);
}

TEST(Dashboard, SortLinksTurnTheCurrentColumnRoundAndKeepTheFilter) {
  const std::string html = render("q=2001%3Adb8&sort=seen");
  EXPECT_EQ(row_names(html), "delta alpha");
  EXPECT_NE(html.find("<th scope=\"col\"><a href=\"/?q=2001%3Adb8&amp;sort=name&amp;order=asc\">Host</a></th>"),
            std::string::npos);
  EXPECT_NE(
      html.find("<th scope=\"col\" aria-sort=\"ascending\"><a href=\"/?q=2001%3Adb8&amp;sort=seen&amp;order=desc\">"
                "Last seen &#9650;</a></th>"),
      std::string::npos);
  // The form sends the sort along with a new filter.
  EXPECT_NE(html.find("<input type=\"hidden\" name=\"sort\" value=\"seen\">"), std::string::npos);
  EXPECT_NE(render("sort=version&order=desc").find("href=\"/?sort=version&amp;order=asc\">Version &#9660;"),
            std::string::npos);
}

TEST(Dashboard, HostileVersionsAndFiltersAreEscapedEverywhere) {
  const std::string raw_filter = "q=%22+onfocus%3D%22alert(1)%22%3E%3Cscript%3Ealert(2)%3C%2Fscript%3E";
  for (const std::string& html : {render(""), render(raw_filter)}) {
    EXPECT_EQ(ascii_lower(html).find("<script"), std::string::npos);
    EXPECT_EQ(html.find("\" onfocus"), std::string::npos);
  }
  EXPECT_NE(render("").find("<td data-label=\"Version\">&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;</td>"),
            std::string::npos);
  const std::string filtered = render(raw_filter);
  EXPECT_NE(filtered.find("name=\"q\" value=\"&quot; onfocus=&quot;alert(1)&quot;&gt;&lt;script&gt;"),
            std::string::npos);
  EXPECT_NE(filtered.find("contains <code>&quot; onfocus=&quot;alert(1)&quot;&gt;&lt;script&gt;"), std::string::npos);
}

// Names come validated, but the page does not rely on it: a name that is
// markup, matched by a filter that is markup too, stays text in the row, its
// link and the sort links.
TEST(Dashboard, HostileNamesAndTheFilterThatMatchesThemStayText) {
  const std::vector<store::HostRecord> hosts = {host("x\"><script>alert(1)</script>", "1", 0, {}, {}, {})};
  const std::string html = render("q=%22%3E%3Cscript", hosts);
  EXPECT_EQ(counts(html), "1/0/1");
  EXPECT_EQ(ascii_lower(html).find("<script"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"/hosts/x%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E\">"
                      "x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</a>"),
            std::string::npos);
  EXPECT_NE(html.find("<a href=\"/?q=%22%3E%3Cscript&amp;sort=seen&amp;order=asc\">"), std::string::npos);
}

TEST(Dashboard, RowsShowEachAddressOnItsOwnLineBothTimesAndTheStaleMarker) {
  const std::string html = render("");
  EXPECT_NE(html.find("<td class=\"addr\" data-label=\"IPv4\">10.0.0.1<br>10.0.0.2</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"addr\" data-label=\"MAC\">00:1a:2b:3c:4d:5e</td>"), std::string::npos);
  EXPECT_NE(html.find("<time datetime=\"2026-12-17T00:59:03Z\" title=\"2026-12-17T00:59:03Z\">3 min ago</time>"
                      "<span class=\"abs\">2026-12-17T00:59:03Z</span>"),
            std::string::npos);
  // Only bravo is stale: delta sits exactly at the limit.
  EXPECT_NE(html.find("<tr class=\"stale\"><td data-label=\"Host\"><a href=\"/hosts/bravo\">bravo</a> "
                      "<span class=\"stale-mark\">stale</span></td>"),
            std::string::npos);
  const std::string_view MARK = "class=\"stale-mark\"";
  EXPECT_EQ(html.find(MARK), html.rfind(MARK));
  EXPECT_NE(html.find("<a href=\"/hosts/delta\">delta</a></td>"), std::string::npos);
}

TEST(Dashboard, ADnsColumnOnlyWhilePublishingWithTheLastErrorAsText) {
  EXPECT_EQ(render("").find("data-label=\"DNS\""), std::string::npos);
  const DnsStates dns = {{"alpha", {"alpha.lan.example.", "published", ""}},
                         {"bravo", {"bravo.lan.example.", "pending", "the DNS server answered <REFUSED>"}}};
  const std::string html =
      render_dashboard(fixture(), parse_dashboard_query(""), {.now = NOW, .stale_after = 1800, .dns = &dns});
  EXPECT_NE(html.find("<th scope=\"col\" class=\"plain\">DNS</th>"), std::string::npos);
  EXPECT_NE(html.find("<td data-label=\"DNS\" class=\"dns-published\">published</td>"), std::string::npos);
  EXPECT_NE(html.find("<td data-label=\"DNS\" class=\"dns-pending\" title=\"the DNS server answered "
                      "&lt;REFUSED&gt;\">pending<br><small>the DNS server answered &lt;REFUSED&gt;</small></td>"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("<REFUSED>"), std::string::npos);
}

TEST(Dashboard, IsOneSelfContainedPageForPhonesToo) {
  const std::string html = render("");
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0U);
  EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
  EXPECT_NE(html.find("@media (max-width:40em)"), std::string::npos);
  for (const std::string_view outside : {"<script", "<link", "src=", "http://", "https://", "url("}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
}

TEST(Dashboard, AnEmptyInventorySaysHowToAddAClient) {
  const std::string html = render("", {});
  EXPECT_NE(html.find("<code>lanbeam-server add-client NAME --hosts NAME</code>"), std::string::npos);
  EXPECT_EQ(html.find("<table"), std::string::npos);
  EXPECT_EQ(counts(html), "0/0/0");
}

TEST(Dashboard, VersionsCompareByTheValueOfTheirNumbers) {
  struct Case {
    std::string_view a, b;
    int order;
  };
  const Case cases[] = {
      {"11.9.0", "11.10.0", -1},
      {"11.10.0", "11.9.0", 1},
      {"11.0.0", "11.0.0", 0},
      {"11.0", "11.0.0", -1},
      {"11.01", "11.1", 0},
      {"", "1", -1},
      {"11.0.0-rc1", "11.0.0-rc2", -1},
      {"11.0.0-rc10", "11.0.0-rc9", 1},
      {"a", "B", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace lanbeam::server::web
