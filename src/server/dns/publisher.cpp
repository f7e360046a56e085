/*
 * Keeps a DNS zone in step with the hosts in the store, on one background thread. While this
 * server leads, run makes rounds: a round collects jobs from the outbox, from hosts gone stale or
 * seen again and, when due, from comparing the zone with the store, then sends them as signed
 * updates. A name is first replaced, which needs the marker; where that is missing it is created
 * in a second exchange. Outcomes go into statuses_, which mutex_ guards along with stopping_. An
 * outbox entry is dropped only after its outcome is settled, so a failed update is tried again.
 */
#include "server/dns/publisher.h"

#include <algorithm>
#include <array>
#include <random>

#include "logging/log.h"
#include "server/dns/name_query.h"
#include "server/dns/update_message.h"
#include "server/intake/report.h"
#include "util/fatal.h"
#include "util/thread_name.h"

namespace lanbeam::server::dns {

// One host's change within a round. The field through stays empty for jobs that did not come from
// the outbox, and drop_outbox skips them.
struct Publisher::Job {
  std::string host;
  std::string name;
  bool remove = false;
  bool create = false;  // the marker was missing: the name is made anew
  std::vector<std::string> inet, inet6;
  std::optional<std::int64_t> through;  // the newest outbox entry this job publishes
};

namespace {

// Names asked about in one exchange while reconciling (three queries each).
constexpr std::size_t NAMES_PER_CHECK = 300;

// The addresses as a set in one spelling, for comparing the zone's with the store's.
std::vector<std::string> normalized(const std::vector<std::string>& addresses, bool v6) {
  std::vector<std::string> out;
  for (const auto& text : addresses) {
    auto one = v6 ? intake::normalize_inet6(text) : intake::normalize_inet(text);
    // Text that cannot be normalized is compared as it stands rather than lost, so it still shows
    // as a difference unless the other side holds the same text.
    out.push_back(one ? *one : text);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::uint16_t random_id() {
  std::random_device device;
  return static_cast<std::uint16_t>(device());
}

}  // namespace

std::string_view state_text(NameState state) {
  switch (state) {
    case NameState::Pending:
      return "pending";
    case NameState::Published:
      return "published";
    case NameState::Foreign:
      return "foreign";
    case NameState::Invalid:
      return "refused";
    case NameState::Removed:
      return "removed";
  }
  return "pending";
}

void Publisher::Round::failed(std::string text) {
  if (failures++ == 0) first_failure = std::move(text);
}

// The parameter options has been moved from by the time client_ is built, so client_ reads
// options_, which must be declared before it in the class.
Publisher::Publisher(std::unique_ptr<store::Store> store, PublisherOptions options, Hosts hosts, Clock now, Leads leads)
    : store_(std::move(store)),
      options_(std::move(options)),
      hosts_(std::move(hosts)),
      now_(std::move(now)),
      leads_(std::move(leads)),
      client_(options_.server, options_.timeout),
      next_id_(random_id()) {}

std::unique_ptr<Publisher> Publisher::start(std::unique_ptr<store::Store> store, PublisherOptions options, Hosts hosts,
                                            Clock now, Leads leads) {
  std::unique_ptr<Publisher> publisher(
      new Publisher(std::move(store), std::move(options), std::move(hosts), std::move(now), std::move(leads)));
  // The thread starts only once the object is complete and holds a bare pointer to it, which stays
  // valid because the destructor joins the thread before the members go.
  publisher->thread_ = std::thread([raw = publisher.get()] { raw->run(); });
  return publisher;
}

Publisher::~Publisher() { stop(); }

void Publisher::stop() {
  {
    // Set under the lock, or the worker could test the flag, miss the notification and sleep out
    // its whole pause.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::map<std::string, NameStatus> Publisher::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

// Holds the mutex only for its waits, not through a round: settle takes it itself, and statuses()
// need not wait for the network.
void Publisher::run() {
  set_current_thread_name("dns");
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds pause{0}, backoff{0};
  auto next_sweep = Clock::now();
  // At start nothing is known of the zone: the first round compares it.
  auto next_reconcile = Clock::now();
  bool leading = false;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, pause, [&] { return stopping_; })) return;
    }
    if (!leads()) {
      if (leading) LB_WARN("DNS: this server no longer holds the leader lease: not publishing");
      leading = false;
      pause = options_.lease_retry;
      continue;
    }
    if (!leading) {
      LB_INFO("DNS: this server holds the leader lease: publishing");
      leading = true;
      // The lease may be lost during this wait; send asks again before any update goes out.
      if (options_.takeover_wait.count() > 0) {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, options_.takeover_wait, [&] { return stopping_; })) return;
      }
      // What the last leader did is known only from the zone itself.
      next_reconcile = Clock::now();
      backoff = std::chrono::milliseconds{0};
    }
    const bool sweep = Clock::now() >= next_sweep;
    if (sweep) next_sweep = Clock::now() + options_.sweep;
    const bool reconcile = options_.reconcile_every.count() > 0 && Clock::now() >= next_reconcile;
    const Round done = round(sweep, reconcile);
    // A comparison that met failures is made again with the next round.
    if (reconcile && done.failures == 0) next_reconcile = Clock::now() + options_.reconcile_every;
    if (done.failures == 0) {
      backoff = std::chrono::milliseconds{0};
      // A full batch means more may be waiting in the outbox, so the next round follows at once.
      pause = done.more ? std::chrono::milliseconds{0} : options_.poll;
      continue;
    }
    // With a first_retry of 1 s and a max_retry of 5 s, the pauses are 1, 2, 4, 5, 5 s until a
    // round without failures sets backoff to zero.
    backoff = backoff.count() == 0 ? options_.first_retry : std::min(options_.max_retry, backoff * 2);
    pause = backoff;
    LB_WARN("DNS: {} update(s) not published, the first: {}; trying again in {} ms", done.failures, done.first_failure,
            backoff.count());
  }
}

Publisher::Round Publisher::round(bool sweep, bool reconcile) {
  Round done;
  // The outbox has to come first: the two steps after it skip hosts that already have a job, so a
  // newly reported change takes precedence over a sweep or a comparison.
  std::vector<Job> jobs = jobs_from_outbox(done);
  if (sweep || reconcile) add_stale_jobs(jobs);
  if (reconcile) add_drift_jobs(jobs, done);
  // These pointers go into jobs, which must not grow from here on.
  std::vector<Job*> first;
  for (auto& job : jobs) {
    auto name = name_in_zone(job.host, options_.zone);
    if (!name) {
      LB_WARN("DNS: not publishing {}: {}", job.host, name.error().message);
      job.name = job.host;
      // An invalid name would fail each time, so its entry is dropped rather than retried; the
      // host comes up again with its next outbox entry.
      settle(job, NameState::Invalid, name.error().message);
      drop_outbox({&job}, done);
      continue;
    }
    job.name = std::move(*name);
    first.push_back(&job);
  }
  std::vector<Job*> create;
  send(first, create, done);
  std::vector<Job*> none;
  // Jobs whose Replace found no marker go out again as Create. This call adds nothing to its own
  // list, because job.create is already set.
  send(create, none, done);
  return done;
}

std::vector<Publisher::Job> Publisher::jobs_from_outbox(Round& done) {
  std::vector<Job> jobs;
  auto entries = store_->outbox(options_.batch);
  if (!entries) {
    done.failed("cannot read the outbox: " + entries.error().message);
    return jobs;
  }
  done.more = entries->size() == options_.batch;
  // In the order the hosts first appear; each with its newest addresses.
  std::map<std::string, std::size_t, std::less<>> index;
  for (auto& entry : *entries) {
    auto [at, added] = index.try_emplace(entry.host, jobs.size());
    if (added) {
      jobs.emplace_back();
      jobs.back().host = entry.host;
    }
    // Entries 5 and 7 for one host, with 6 for another between them, give two jobs; the first ends
    // up with the addresses of 7 and with through at 7.
    Job& job = jobs[at->second];
    job.inet = published_inet(entry.inet, options_.publish);
    job.inet6 = published_inet6(entry.inet6, options_.publish);
    job.through = entry.id;
  }
  return jobs;
}

void Publisher::add_stale_jobs(std::vector<Job>& jobs) {
  if (!options_.remove_after) return;
  const Seconds now = now_();
  const auto known = statuses();
  std::map<std::string_view, bool> queued;
  for (const auto& job : jobs) queued[job.host] = true;
  for (auto& [host, last_seen] : hosts_.seen()) {
    if (queued.contains(host)) continue;
    const auto found = known.find(host);
    // Seen at 1000 with remove_after at 600, a host is stale from 1600 on, that second included.
    const bool stale = last_seen + *options_.remove_after <= now;
    // A host without a status, as after a restart, is tried too: if nothing of ours is there, the
    // answer NXRRSET settles it as Removed and the next sweep leaves it alone. Foreign and Invalid
    // names are not touched.
    if (stale && (found == known.end() || found->second.state == NameState::Published ||
                  found->second.state == NameState::Pending)) {
      Job& job = jobs.emplace_back();
      job.host = host;
      job.remove = true;
    } else if (!stale && found != known.end() && found->second.state == NameState::Removed) {
      // Seen again with the addresses it had: nothing came through the outbox.
      const auto record = hosts_.host(host);
      if (!record) continue;
      Job& job = jobs.emplace_back();
      job.host = host;
      job.inet = published_inet(record->report.inet, options_.publish);
      job.inet6 = published_inet6(record->report.inet6, options_.publish);
    }
  }
}

// Asks the server for the A, AAAA and TXT records of each host still to be published and compares
// them with the store. A name that matches is settled as Published, one held by foreign records as
// Foreign, and the others become jobs that send handles like any update.
void Publisher::add_drift_jobs(std::vector<Job>& jobs, Round& done) {
  struct Check {
    store::HostRecord record;
    std::string name;
  };
  const auto known = statuses();
  std::map<std::string_view, bool> queued;
  for (const auto& job : jobs) queued[job.host] = true;
  // The store, not the inventory's memory, which may not yet hold what
  // another server wrote (and an earlier leader published).
  auto stored = store_->load_hosts();
  if (!stored) {
    done.failed("cannot read the hosts to compare with the zone: " + stored.error().message);
    return;
  }
  const Seconds now = now_();
  std::vector<Check> checks;
  for (auto& record : *stored) {
    if (queued.contains(record.report.host)) continue;
    if (const auto found = known.find(record.report.host); found != known.end()) {
      // Refused until the host changes; removed until it is seen again.
      const NameState state = found->second.state;
      if (state == NameState::Foreign || state == NameState::Invalid || state == NameState::Removed) continue;
    }
    if (options_.remove_after && record.last_seen + *options_.remove_after <= now) continue;
    auto name = name_in_zone(record.report.host, options_.zone);
    if (!name) continue;  // refused when it is published
    checks.push_back(Check{std::move(record), std::move(*name)});
  }
  constexpr std::array<RecordType, 3> TYPES = {RecordType::A, RecordType::AAAA, RecordType::TXT};
  const std::string marker = "\"" + std::string(OWNER_MARKER) + "\"";
  std::vector<Job> drifted;
  for (std::size_t first = 0; first < checks.size(); first += NAMES_PER_CHECK) {
    const std::size_t end = std::min(checks.size(), first + NAMES_PER_CHECK);
    std::vector<SignedMessage> messages;
    for (std::size_t i = first; i < end; ++i) {
      for (const RecordType type : TYPES) {
        auto query = build_query(checks[i].name, type, next_id_++);
        if (!query) fatal_stop("a query for a name that is valid in the zone cannot be built");
        messages.push_back(std::move(*query));
      }
    }
    const auto answers = client_.exchange(messages);
    for (std::size_t i = first; i < end; ++i) {
      const Check& check = checks[i];
      std::array<std::vector<std::string>, 3> found;
      std::string failure;
      for (std::size_t t = 0; t < TYPES.size() && failure.empty(); ++t) {
        // Each name has three messages in the order of TYPES: for i = 301, first = 300 and t = 2
        // the index is 1 * 3 + 2 = 5.
        const std::size_t at = (i - first) * TYPES.size() + t;
        if (!answers[at]) {
          failure = answers[at].error().message;
          break;
        }
        auto read = read_query_answer(*answers[at], messages[at], check.name, TYPES[t]);
        if (!read) {
          failure = read.error().message;
        } else if (read->rcode != RCODE_NOERROR && read->rcode != 3 /* NXDOMAIN */) {
          failure = "the DNS server answered " + rcode_name(read->rcode);
        } else {
          found[t] = std::move(read->records);
        }
      }
      if (!failure.empty()) {
        done.failed("cannot compare " + check.name + " with the store: " + failure);
        continue;
      }
      // NXDOMAIN leaves the three lists empty, so a name that is gone is neither ours nor foreign
      // and falls through to be updated again.
      const bool ours = std::find(found[2].begin(), found[2].end(), marker) != found[2].end();
      const auto inet = published_inet(check.record.report.inet, options_.publish);
      const auto inet6 = published_inet6(check.record.report.inet6, options_.publish);
      if (ours && normalized(found[0], false) == normalized(inet, false) &&
          normalized(found[1], true) == normalized(inet6, true)) {
        Job same;
        same.host = check.record.report.host;
        same.name = check.name;
        settle(same, NameState::Published, "");
        continue;
      }
      if (!ours && !(found[0].empty() && found[1].empty() && found[2].empty())) {
        // Records of someone else's: creating the name would be refused anyway.
        Job foreign;
        foreign.host = check.record.report.host;
        foreign.name = check.name;
        if (!known.contains(foreign.host) || known.at(foreign.host).state != NameState::Foreign) {
          LB_WARN("DNS: {} is in use by records this server did not create: left alone", check.name);
        }
        settle(foreign, NameState::Foreign, "the name is in use by records this server did not create");
        continue;
      }
      LB_INFO("DNS: {} differs from the store: updating it again", check.name);
      Job& job = drifted.emplace_back();
      job.host = check.record.report.host;
      job.inet = inet;
      job.inet6 = inet6;
    }
  }
  for (auto& job : drifted) jobs.push_back(std::move(job));
}

// Builds, signs and sends one update per job in a single exchange and settles each by its answer
// code. Replace jobs that find no marker are put in to_create and not settled, as the caller sends
// them again.
void Publisher::send(const std::vector<Job*>& jobs, std::vector<Job*>& to_create, Round& done) {
  std::vector<Job*> sent;
  std::vector<SignedMessage> messages;
  for (Job* job : jobs) {
    const UpdateKind kind = job->remove ? UpdateKind::Remove : job->create ? UpdateKind::Create : UpdateKind::Replace;
    auto message = build_update(options_.zone, NameUpdate{job->name, kind, job->inet, job->inet6, options_.ttl},
                                options_.key, next_id_++);
    if (!message) {
      LB_WARN("DNS: not publishing {}: {}", job->name, message.error().message);
      settle(*job, NameState::Invalid, message.error().message);
      drop_outbox({job}, done);
      continue;
    }
    sent.push_back(job);
    messages.push_back(std::move(*message));
  }
  if (messages.empty()) return;
  if (!leads()) {
    // Nothing was sent; the outbox entries of these jobs stay, and the failure makes run pause and
    // ask for the lease again.
    done.failed("this server no longer holds the leader lease");
    return;
  }
  const auto answers = client_.exchange(messages);
  std::vector<const Job*> published;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    Job& job = *sent[i];
    std::expected<int, DnsError> rcode =
        answers[i] ? read_answer(*answers[i], messages[i], options_.key) : std::unexpected(answers[i].error());
    if (!rcode) {
      // Without a verified answer the update may or may not have been applied. For a change of
      // addresses a later round begins with Replace again, which fits both cases: a missing marker
      // leads on to Create.
      settle(job, NameState::Pending, rcode.error().message);
      done.failed(job.name + ": " + rcode.error().message);
      continue;
    }
    if (*rcode == RCODE_NOERROR) {
      settle(job, job.remove ? NameState::Removed : NameState::Published, "");
      if (job.remove) LB_INFO("DNS: {} removed: not seen for {} s", job.name, *options_.remove_after);
      published.push_back(&job);
    } else if (*rcode == RCODE_NXRRSET && job.remove) {
      settle(job, NameState::Removed, "");  // nothing of ours was there
    } else if (*rcode == RCODE_NXRRSET && !job.create) {
      job.create = true;  // no marker: make the name, if nothing else is at it
      to_create.push_back(&job);
    } else if (*rcode == RCODE_YXDOMAIN && job.create) {
      LB_WARN("DNS: {} is in use by records this server did not create: left alone", job.name);
      settle(job, NameState::Foreign, "the name is in use by records this server did not create (YXDOMAIN)");
      // Listed as published to drop the outbox entry: while the name stays Foreign, it is tried
      // again only when the host has a new entry.
      published.push_back(&job);
    } else {
      const std::string text = "the DNS server answered " + rcode_name(*rcode);
      settle(job, NameState::Pending, text);
      done.failed(job.name + ": " + text);
    }
  }
  drop_outbox(published, done);
}

// An empty leads_ means that no lease is used and this server always leads.
bool Publisher::leads() { return !leads_ || leads_(); }

void Publisher::settle(const Job& job, NameState state, std::string error) {
  std::lock_guard lock(mutex_);
  statuses_[job.host] = NameStatus{state, job.name, std::move(error)};
}

void Publisher::drop_outbox(const std::vector<const Job*>& jobs, Round& done) {
  std::vector<store::Published> published;
  for (const Job* job : jobs) {
    if (job->through) published.push_back(store::Published{job->host, *job->through});
  }
  if (published.empty()) return;
  // An exchange's answers at once: the store drops them in one transaction.
  if (auto dropped = store_->outbox_done(published); !dropped) {
    // Published again next time, which changes nothing.
    done.failed("cannot drop a published change from the outbox: " + dropped.error().message);
  }
}

}  // namespace lanbeam::server::dns
