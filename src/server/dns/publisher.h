#pragma once
// The publisher: one thread that keeps the zone's <host>.<zone> names as the
// store says. It takes the outbox in order, keeps only each host's newest
// entry of what it took (a host that changed three times while the DNS server
// was down needs one update, with its last addresses), sends those updates
// pipelined, and drops an entry only once the DNS server answered NOERROR
// for it, so a restart, a server that is down, a refused key or a timeout
// only delay a change. Failures are retried after a pause that doubles up to
// a cap, each failed round one Warn line with the server's answer code.
//
// Each name is first updated as ours (the marker must be there); a name
// without the marker is created only if nothing else is at it; a name in use
// by records the server did not make is refused, logged and left alone.
// Hosts not seen for `remove_after` lose their records, and get them back
// when they report again. At start and every `reconcile_every` the zone is
// compared with the store, name by name (A, AAAA and the marker asked for
// each), and a name that drifted (records changed or deleted by hand, a
// change made while another server published) is updated again.
//
// It works only while `leads()` says this server holds the leader's lease:
// one server on its own file always does; of the servers sharing one
// database, one at a time. The lease is asked before each round and before
// each exchange with the DNS server, so a leader that loses it (its
// connection to the database) stops at once; a server that does not lead
// asks every `lease_retry`. A server that comes to lead takes the outbox
// where the last leader left it and compares the zone with the store, whose
// hosts are never older than what any leader published: nothing is lost,
// and nothing older overwrites something newer. An entry is dropped only
// after NOERROR, so a leader that dies between the answer and the drop
// leaves its successor to send that update once more, which changes nothing.
// A leader that loses only its connection to the database may have one
// exchange under way: its successor waits that out (`takeover_wait`) before
// it compares the zone, so the comparison sees what that exchange did.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/dns/dns_client.h"
#include "server/dns/publish_rule.h"
#include "server/dns/tsig_key.h"
#include "server/store/store.h"

namespace lanbeam::server::dns {

using store::Seconds;

struct PublisherOptions {
  std::string server;  // "127.0.0.1:53", "[2001:db8::53]:53", "ns1.example:53"
  std::string zone;    // fully qualified: "lan.example."
  TsigKey key;
  std::uint32_t ttl = 60;
  Publish publish = Publish::All;
  std::optional<Seconds> remove_after = 86400;  // none: records are kept
  std::chrono::milliseconds timeout{5000};      // one exchange with the DNS server
  std::chrono::milliseconds first_retry{1000};
  std::chrono::milliseconds max_retry{60000};
  std::chrono::milliseconds poll{200};          // how often the outbox is looked at
  std::chrono::milliseconds sweep{5000};        // how often the hosts are looked at for stale ones
  std::size_t batch = 1000;                     // outbox entries taken at once
  std::chrono::seconds reconcile_every{3600};   // 0: never
  std::chrono::milliseconds lease_retry{1000};  // how often a server that does not lead asks for the lease
  // How long a server that comes to lead waits before it publishes: an
  // update the last leader sent just before it lost the lease may still be
  // on its way, for at most one exchange. Servers sharing a database wait
  // longer than `timeout`; the one server on its own file has no one to wait for.
  std::chrono::milliseconds takeover_wait{0};
};

// What the dashboard shows for a host's name.
enum class NameState : std::uint8_t {
  Pending,    // waiting to be published, or failing (see last_error)
  Published,  // the DNS server holds the host's addresses
  Foreign,    // the name is in use by records this server did not create
  Invalid,    // the host's name cannot be a name in the zone
  Removed,    // not seen for RemoveAfter: the records were removed
};

struct NameStatus {
  NameState state = NameState::Pending;
  std::string name;        // "pc1.lan.example."
  std::string last_error;  // the last failure's text, "" after a success
};

std::string_view state_text(NameState state);

// A host's name and when it last reported.
struct HostSeen {
  std::string host;
  Seconds last_seen = 0;
};

// What the publisher reads of the hosts the inventory holds: for the stale
// check, every host's name and last sighting, without a copy of its report
// (the check runs every few seconds, over every host); one host's whole
// record for a host seen again after its records were removed.
struct HostSource {
  std::function<std::vector<HostSeen>()> seen;
  std::function<std::optional<store::HostRecord>(const std::string& host)> host;
};

class Publisher {
 public:
  using Hosts = HostSource;
  using Clock = std::function<Seconds()>;
  using Leads = std::function<bool()>;

  // Starts the thread. `store` is the publisher's own handle on the store;
  // `hosts` reads the inventory (for the stale check; the comparison with
  // the zone reads the store itself).
  static std::unique_ptr<Publisher> start(std::unique_ptr<store::Store> store, PublisherOptions options, Hosts hosts,
                                          Clock now, Leads leads);
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Every host's state that the publisher has met since it started.
  std::map<std::string, NameStatus> statuses() const;
  void stop();

 private:
  struct Job;
  // What one pass met: whether more of the outbox waits, and the failures
  // that call for a pause before the next.
  struct Round {
    bool more = false;
    std::size_t failures = 0;
    std::string first_failure;
    void failed(std::string text);
  };
  Publisher(std::unique_ptr<store::Store> store, PublisherOptions options, Hosts hosts, Clock now, Leads leads);
  void run();
  Round round(bool sweep, bool reconcile);
  void add_drift_jobs(std::vector<Job>& jobs, Round& round);
  std::vector<Job> jobs_from_outbox(Round& round);
  void add_stale_jobs(std::vector<Job>& jobs);
  void send(const std::vector<Job*>& jobs, std::vector<Job*>& to_create, Round& round);
  bool leads();
  void settle(const Job& job, NameState state, std::string error);
  void drop_outbox(const std::vector<const Job*>& jobs, Round& round);

  std::unique_ptr<store::Store> store_;
  PublisherOptions options_;
  Hosts hosts_;
  Clock now_;
  Leads leads_;
  DnsClient client_;
  std::uint16_t next_id_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<std::string, NameStatus> statuses_;
  std::thread thread_;
};

}  // namespace lanbeam::server::dns
