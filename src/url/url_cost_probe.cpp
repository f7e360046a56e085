// One URL parse, for url_cost_linux_test to run under callgrind: the test
// counts the instructions of parse_once alone, so start-up and reading the
// input stay out of the figure. Exits 0 when the text parses, 1 when not.

#include <fstream>
#include <iterator>
#include <string>

#include "url/url.h"

namespace {

[[gnu::noinline]] bool parse_once(const std::string& text) { return lanbeam::url::parse_url(text).has_value(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parse_once(text) ? 0 : 1;
}
