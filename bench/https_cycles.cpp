// The program's HTTPS cycles for bench/peers.py, trusting the bench's own
// test root instead of the built-in ones (a loopback server cannot chain to
// those): the client as build_client makes it, then the cycle and the pause
// rule of the update loop without the pause itself (with the release of the
// start-up's pages before the first).
//
//   https_cycles ROOTS.pem URL CYCLES [--hold]
//
// With --hold it writes "done" once the cycles are over and waits for its
// standard input to close, so the bench can read its memory at that moment.
// Exits 1 when a cycle fails, with the reason on standard error.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "app/update_cycle.h"
#include "http/http_client.h"
#include "platform/environment.h"
#include "platform/resident_pages.h"
#include "util/version.h"

int main(int argc, char** argv) {
  using namespace lanbeam;
  if (argc < 4) {
    std::cerr << "usage: https_cycles ROOTS.pem URL CYCLES [--hold]\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::ostringstream pem;
  pem << file.rdbuf();
  auto roots = http::RootStore::from_pem(pem.str());
  if (!roots) {
    std::cerr << http::to_string(roots.error()) << "\n";
    return 2;
  }
  http::ClientSettings settings;
  settings.roots = *roots;
  settings.proxy = http::proxy_settings_from_env(platform::process_environment());
  http::HttpClient client(std::move(settings));
  app::UpdateCycle cycle(argv[2], "bench", VERSION, client);
  const long cycles = std::stol(argv[3]);
  for (long done = 0; done < cycles; ++done) {
    auto outcome = cycle.run();
    if (!outcome) {
      std::cerr << outcome.error().message << "\n";
      return 1;
    }
    if (!outcome->sent) {
      std::cerr << http::to_string(outcome->sent.error()) << "\n";
      return 1;
    }
    // As the update loop does before each pause; the response goes after it.
    client.release_idle_before(600);
    if (done == 0) platform::release_image_pages();
  }
  if (argc > 4 && std::string(argv[4]) == "--hold") {
    // Written and read with plain system calls: the streams' locale code,
    // which the program does not hold, would otherwise be counted in the
    // memory the bench reads at this moment.
    constexpr std::string_view DONE = "done\n";
    if (write(STDOUT_FILENO, DONE.data(), DONE.size()) != static_cast<ssize_t>(DONE.size())) return 1;
    char ignored[64];
    while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
  }
  return 0;
}
