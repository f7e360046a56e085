#include "http/resolver.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "util/fatal.h"
#include "util/thread_name.h"

namespace lanbeam::http {
namespace {

// Shared between the waiting request and the lookup thread, so whichever
// finishes last frees it.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<ResolveResult> result;
};

}  // namespace

ResolveResult resolve_on_thread(std::function<ResolveResult()> lookup, const Deadline& deadline) {
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, lookup = std::move(lookup)] {
      // A panic here ends this thread only: the request then waits out its
      // deadline as for a lookup that never finished.
      try {
        set_current_thread_name("resolver");
        ResolveResult result = lookup();
        std::lock_guard lock(pending->mutex);
        pending->result = std::move(result);
        pending->done.notify_one();
      } catch (...) {
        report_thread_panic();
      }
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(make_error(HttpErrorKind::Other, e.what()));
  }
  std::unique_lock lock(pending->mutex);
  // The wait runs on the real steady clock in slices of the time the given
  // clock says is left, so a test clock still ends it.
  while (!pending->result) {
    if (deadline.expired()) return std::unexpected(make_error(HttpErrorKind::Timeout));
    pending->done.wait_for(lock, deadline.remaining() + std::chrono::milliseconds(1));
  }
  return std::move(*pending->result);
}

std::optional<SocketAddress> literal_address(const std::string& host, std::uint16_t port) {
  for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
    if (auto address = ip_address(family, host, port)) return address;
  }
  return std::nullopt;
}

ResolveResult SystemResolver::resolve(const std::string& host, std::uint16_t port, const Deadline& deadline) {
  // An IP literal needs no lookup; converting it in place spares a thread.
  // The common forms skip the resolver library altogether; the numeric
  // lookup still takes the rarer ones it accepts.
  if (const std::optional<SocketAddress> literal = literal_address(host, port))
    return std::vector<SocketAddress>{*literal};
  if (auto literal = system_lookup(host, port, true)) return literal;
  if (deadline.expired()) return std::unexpected(make_error(HttpErrorKind::Timeout));
  return resolve_on_thread([host, port] { return system_lookup(host, port, false); }, deadline);
}

}  // namespace lanbeam::http
