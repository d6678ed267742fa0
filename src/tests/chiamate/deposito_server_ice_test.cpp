// The ICE-server cache with its fetches, sleeps and clock in the test's hands: when a request is
// answered from the cache and when it waits for a fetch or its cap, when a refresh fetches, how
// the renewal is timed and when it does nothing.

#include "chiamate/deposito_server_ice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;
using chiamata::ServerIceNoti;
using chiamate::ConfigurazioneIce;

// The test clock's starting second. Expiries are written as `kOra + n`, so `n` is the life a set
// has left, and the start is large enough for `kOra - 5` to stay above zero.
constexpr std::uint64_t kOra = 1'000'000;

// Two URLs by default, which is why the tests expect a count of 2; passing `{}` gives a set that
// has an expiry but no servers.
ConfigurazioneIce set_until(std::uint64_t scadenza_s, std::vector<std::string> urls = {"stun:127.0.0.1:3478",
                                                                               "turn:127.0.0.1:3478?transport=udp"}) {
  return ConfigurazioneIce{std::move(urls), "1000:aci", "segreto", scadenza_s};
}

// Fetches wait for the answer the test gives them; sleeps end when the test lets go of sleeps of
// their length, whichever thread comes first.
struct Banco {
  // Guards the plain fields below, which the cache's threads and the test both touch; `cv` is
  // notified after each change that a wait may be looking for.
  std::mutex m;
  std::condition_variable cv;
  int prese = 0;
  std::deque<std::optional<ConfigurazioneIce>> risposte;
  std::vector<esecuzione::Durata> sonni;
  std::vector<esecuzione::Durata> lasciati;
  std::vector<std::string> righe;
  std::vector<std::pair<std::optional<ServerIceNoti>, std::thread::id>> risposte_date;
  bool finito = false;
  // This and `in_chiamata` are atomic because the cache's callbacks read them without holding `m`.
  std::atomic<std::uint64_t> ora{kOra};
  std::atomic<bool> in_chiamata{false};

  // `pred` runs with `m` held, so it must use `ha_scritto`: `scritto` would lock the same
  // non-recursive mutex again. After 60 s it gives back whatever `pred` says then, so a wait that
  // never comes true fails the test instead of hanging it.
  template <class Pred>
  bool aspetta(Pred pred) {
    std::unique_lock l(m);
    return cv.wait_for(l, 60s, pred);
  }
  void scrivi(std::string riga) {
    std::lock_guard l(m);
    righe.push_back(std::move(riga));
    cv.notify_all();
  }
  // With `m` held.
  bool ha_scritto(std::string_view riga) const { return std::ranges::find(righe, riga) != righe.end(); }
  bool scritto(std::string_view riga) {
    std::lock_guard l(m);
    return ha_scritto(riga);
  }
};

// The callbacks put into the cache capture `b` by shared pointer and never `this`, so a thread
// that outlives this object still has a valid `Banco`. `Banco` does not point back at the cache,
// which keeps the cache's use count meaningful for `fili_finiti`.
struct Deposito {
  std::shared_ptr<Banco> b = std::make_shared<Banco>();
  std::shared_ptr<chiamate::DepositoServerIce> d = std::make_shared<chiamate::DepositoServerIce>();

  Deposito() {
    d->legami.prendi = [banco = b]() -> std::optional<ConfigurazioneIce> {
      std::unique_lock l(banco->m);
      // Counted before the wait, so `prese == 1` means that a fetch has begun, not that it has
      // ended. Answers are handed out in the order queued, and one queued beforehand is taken
      // without waiting.
      ++banco->prese;
      banco->cv.notify_all();
      banco->cv.wait(l, [&] { return !banco->risposte.empty() || banco->finito; });
      // Woken by the end of the test with nothing queued: the fetch counts as failed.
      if (banco->risposte.empty()) return std::nullopt;
      auto r = std::move(banco->risposte.front());
      banco->risposte.pop_front();
      return r;
    };
    d->legami.ora_s = [banco = b] { return banco->ora.load(); };
    // The length is recorded before the wait, so a test can see which timer was armed. Lengths let
    // go stay in `lasciati`: a later sleep of the same length passes straight through, while one
    // of another length goes on waiting.
    d->legami.dormi = [banco = b](esecuzione::Durata quanto) {
      std::unique_lock l(banco->m);
      banco->sonni.push_back(quanto);
      banco->cv.notify_all();
      banco->cv.wait(l, [&] { return std::ranges::find(banco->lasciati, quanto) != banco->lasciati.end() || banco->finito; });
    };
    d->legami.log_line = [banco = b](std::string riga) { banco->scrivi("log " + riga); };
    d->legami.annuncia = [banco = b](ServerIceNoti n) { banco->scrivi(fmt::format("annuncia {} {}", n.quanti, n.scadenza_s)); };
    d->legami.chiamata_in_corso = [banco = b] {
      // Recorded so that a test can tell a renewal that asked and stopped from one that never
      // asked.
      banco->scrivi("in-chiamata?");
      return banco->in_chiamata.load();
    };
  }
  // Frees every blocked fetch and sleep but joins no thread; those still running finish on their
  // own shared pointers.
  ~Deposito() {
    std::lock_guard l(b->m);
    b->finito = true;
    b->cv.notify_all();
  }

  // Writes the set straight into the cache under its own lock, so nothing is fetched or announced
  // and no renewal is armed.
  void metti(ConfigurazioneIce s) {
    std::lock_guard l(d->lock);
    d->server = std::move(s);
  }
  void rispondi_alla_presa(std::optional<ConfigurazioneIce> s) {
    std::lock_guard l(b->m);
    b->risposte.push_back(std::move(s));
    b->cv.notify_all();
  }
  void lascia_i_sonni(esecuzione::Durata lunghi) {
    std::lock_guard l(b->m);
    b->lasciati.push_back(lunghi);
    b->cv.notify_all();
  }
  void chiedi(std::uint64_t tetto_ms) {
    // Each answer is kept with the thread that gave it, so tests can count the answers and check
    // that they did not come from the asking thread.
    chiamate::server_ice_per_chiamata(d, tetto_ms, [banco = b](std::optional<ServerIceNoti> n) {
      std::lock_guard l(banco->m);
      banco->risposte_date.emplace_back(n, std::this_thread::get_id());
      banco->cv.notify_all();
    });
  }
  // Every thread the cache started has ended but `vivi`: no other holds it any more.
  bool fili_finiti(long vivi = 0) {
    // Relies on each running thread holding a shared pointer to the cache beside the fixture's
    // own. With `vivi` at 1 the count must come down to 2; if it has not after 60 s the result is
    // false.
    const auto fine = std::chrono::steady_clock::now() + 60s;
    while (d.use_count() > 1 + vivi && std::chrono::steady_clock::now() < fine) std::this_thread::yield();
    return d.use_count() == 1 + vivi;
  }
  int prese() {
    std::lock_guard l(b->m);
    return b->prese;
  }
};

// Gives each `TEST_F` a fresh cache and bench; the table tests build a `Deposito` for each row
// instead, so no row inherits another's state.
struct DepositoIce : ::testing::Test, Deposito {};

TEST(DepositoIceTabelle, ARequestTakesACachedSetOnlyWhenItOutlivesTheNextHalfMinute) {
  struct CasoDellaRichiesta {
    std::string_view caso;
    std::optional<ConfigurazioneIce> in_cache;
    bool dalla_cache;
  };
  // The bound is strict: 30 s left still means a fetch, 31 s does not. The last row has an hour
  // left, so only its missing URLs can rule it out.
  const CasoDellaRichiesta casi[] = {
      {"nothing cached", std::nullopt, false},
      {"expiring in exactly 30 s", set_until(kOra + 30), false},
      {"expiring in 31 s", set_until(kOra + 31), true},
      {"a set without URLs", set_until(kOra + 3600, {}), false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    Deposito rifatto;
    if (c.in_cache) rifatto.metti(*c.in_cache);
    rifatto.chiedi(1500);
    if (c.dalla_cache) {
      ASSERT_TRUE(rifatto.b->aspetta([&] { return !rifatto.b->risposte_date.empty(); }));
      // The expiry can be written out because a single row is answered from the cache.
      EXPECT_EQ(rifatto.b->risposte_date[0].first, (ServerIceNoti{2, kOra + 31}));
      EXPECT_NE(rifatto.b->risposte_date[0].second, std::this_thread::get_id());
      // Counting fetches only after the threads have ended keeps a late one from being missed.
      ASSERT_TRUE(rifatto.fili_finiti());
      EXPECT_EQ(rifatto.prese(), 0);
      continue;
    }
    // A fetch and the cap's wait start; a fetch that fails answers at once, not at the cap.
    ASSERT_TRUE(rifatto.b->aspetta([&] { return rifatto.b->prese == 1 && rifatto.b->sonni.size() == 1; }));
    {
      // The fetch and cap threads are both alive but blocked here, so no answer can have been
      // given yet.
      std::lock_guard l(rifatto.b->m);
      EXPECT_EQ(rifatto.b->sonni[0], 1500ms);
      EXPECT_TRUE(rifatto.b->risposte_date.empty());
    }
    rifatto.rispondi_alla_presa(std::nullopt);
    ASSERT_TRUE(rifatto.b->aspetta([&] { return !rifatto.b->risposte_date.empty(); }));
    EXPECT_EQ(rifatto.b->risposte_date[0].first, std::nullopt);
    EXPECT_TRUE(rifatto.b->scritto("log chiamata server-ice=non-arrivati"));
    // The cap that ends later answers nothing more.
    rifatto.lascia_i_sonni(1500ms);
    ASSERT_TRUE(rifatto.fili_finiti());
    EXPECT_EQ(rifatto.b->risposte_date.size(), 1u);
  }
}

TEST_F(DepositoIce, AFetchSlowerThanTheCapIsStoredAndAnnouncedWithoutASecondAnswer) {
  chiedi(800);
  ASSERT_TRUE(b->aspetta([&] { return b->prese == 1 && b->sonni.size() == 1; }));
  // The cap ends while the fetch is still blocked, which forces the empty answer to come first.
  lascia_i_sonni(800ms);
  ASSERT_TRUE(b->aspetta([&] { return !b->risposte_date.empty(); }));
  EXPECT_EQ(b->risposte_date[0].first, std::nullopt);
  rispondi_alla_presa(set_until(kOra + 3600));
  ASSERT_TRUE(b->aspetta([&] { return b->ha_scritto(fmt::format("annuncia 2 {}", kOra + 3600)); }));
  // Its renewal is armed; the fetch thread then ends without answering again.
  ASSERT_TRUE(b->aspetta([&] { return b->sonni.size() == 2; }));
  // 3600 s of life less the 300 s margin. No call is in progress, so the renewal ends without
  // fetching.
  lascia_i_sonni(3300s);
  ASSERT_TRUE(fili_finiti());
  EXPECT_EQ(b->risposte_date.size(), 1u);
  // The late set is kept even though its request had already been answered with none.
  EXPECT_EQ(chiamate::usable_set_after(*d, kOra), set_until(kOra + 3600));
}

TEST(DepositoIceTabelle, ARefreshFetchesWhenNoSetOutlivesTheNextFiveMinutesAndOnlyOnceAtATime) {
  struct CasoDelRinfresco {
    std::string_view caso;
    std::optional<ConfigurazioneIce> in_cache;
    bool prende;
  };
  const CasoDelRinfresco casi[] = {
      {"nothing cached", std::nullopt, true},
      {"expiring in exactly 300 s", set_until(kOra + 300), true},
      {"expiring in 301 s", set_until(kOra + 301), false},
      {"a set without URLs", set_until(kOra + 3600, {}), true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    Deposito t;
    if (c.in_cache) t.metti(*c.in_cache);
    chiamate::rinfresca_server_ice(t.d);
    // The second call finds the first one's fetch still blocked and must not start another, hence
    // the count of 1 at the end.
    chiamate::rinfresca_server_ice(t.d);
    // Checked straight after the calls: the flag has to be up by the time the refresh returns, not
    // when its thread gets going.
    EXPECT_EQ(t.d->in_corso.load(), c.prende);
    if (!c.prende) {
      EXPECT_TRUE(t.fili_finiti());
      EXPECT_EQ(t.prese(), 0);
      continue;
    }
    ASSERT_TRUE(t.b->aspetta([&] { return t.b->prese == 1; }));
    t.rispondi_alla_presa(std::nullopt);
    ASSERT_TRUE(t.fili_finiti());
    // A failed fetch lowers the flag too; otherwise no later refresh could start.
    EXPECT_FALSE(t.d->in_corso.load());
    EXPECT_EQ(t.prese(), 1);
  }
}

TEST_F(DepositoIce, TwoRequestsStartTwoFetchesAndTheLastSetToArriveIsKept) {
  chiedi(1500);
  chiedi(1500);
  ASSERT_TRUE(b->aspetta([&] { return b->prese == 2; }));
  // Fetches made for a request leave the refresh flag alone, which is why two can run together.
  EXPECT_FALSE(d->in_corso.load());
  rispondi_alla_presa(set_until(kOra + 1000));
  // Waiting for the first answer before queuing the second set fixes the order of arrival,
  // whichever thread takes which set.
  ASSERT_TRUE(b->aspetta([&] { return b->risposte_date.size() == 1; }));
  rispondi_alla_presa(set_until(kOra + 2000));
  ASSERT_TRUE(b->aspetta([&] { return b->risposte_date.size() == 2; }));
  // Goes up by one for each set stored, here two.
  EXPECT_EQ(d->generazione.load(), 2u);
  EXPECT_EQ(chiamate::usable_set_after(*d, kOra)->expires_at_s, kOra + 2000);
}

TEST(RinnovoIce, TheRenewalComesFiveMinutesBeforeTheExpiryButNeverWithinAMinute) {
  struct CasoDelRitardo {
    std::uint64_t scadenza_s, ora_s, ritardo_s;
  };
  // The delay is the expiry less now less 300, with a floor of 60: 1000 - 0 - 300 = 700, and 361 -
  // 300 = 61. The last three rows would go below zero, which in unsigned arithmetic would wrap to
  // a huge delay.
  const CasoDelRitardo casi[] = {
      {1000, 0, 700}, {kOra + 360, kOra, 60}, {kOra + 361, kOra, 61}, {kOra - 5, kOra, 60}, {0, kOra, 60}, {100, 0, 60},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(chiamate::renewal_delay_s(c.scadenza_s, c.ora_s), c.ritardo_s) << c.scadenza_s << " " << c.ora_s;
  }
}

TEST_F(DepositoIce, ARenewalFetchesOnlyForTheNewestSetAndOnlyDuringACall) {
  // A failed fetch changes nothing and arms nothing.
  auto presa = std::async(std::launch::async, [&] { return chiamate::prendi_server_ice(d, false); });
  rispondi_alla_presa(std::nullopt);
  EXPECT_EQ(presa.get(), std::nullopt);
  EXPECT_TRUE(fili_finiti());
  EXPECT_TRUE(b->sonni.empty());
  EXPECT_EQ(d->generazione.load(), 0u);

  // No call at its time: the set simply expires.
  rispondi_alla_presa(set_until(kOra + 1300));
  ASSERT_TRUE(chiamate::prendi_server_ice(d, false));
  // 1300 - 300 = 1000 s.
  ASSERT_TRUE(b->aspetta([&] { return b->sonni.size() == 1 && b->sonni[0] == 1000s; }));
  lascia_i_sonni(1000s);
  ASSERT_TRUE(fili_finiti());
  EXPECT_TRUE(b->scritto("in-chiamata?"));
  EXPECT_FALSE(d->in_corso.load());
  // The failed fetch and the one just stored; the renewal added none.
  EXPECT_EQ(prese(), 2);

  // Two sets in a row during a call: only the newer one's renewal fetches.
  b->in_chiamata = true;
  // Queued before the call, so the fetch returns at once on the test's own thread. This set's
  // renewal sleeps 1400 - 300 = 1100 s, the next one's 2300 - 300 = 2000 s.
  rispondi_alla_presa(set_until(kOra + 1400));
  ASSERT_TRUE(chiamate::prendi_server_ice(d, false));
  rispondi_alla_presa(set_until(kOra + 2300));
  ASSERT_TRUE(chiamate::prendi_server_ice(d, false));
  ASSERT_TRUE(b->aspetta([&] { return b->sonni.size() == 3; }));
  {
    std::lock_guard l(b->m);
    // Emptied so that the older renewal's silence can be checked: it must not even ask whether a
    // call is on.
    b->righe.clear();
  }
  lascia_i_sonni(1100s);
  // One thread may remain, the newer set's renewal, still in its 2000 s sleep.
  ASSERT_TRUE(fili_finiti(1));
  EXPECT_TRUE(b->righe.empty());
  lascia_i_sonni(2000s);
  // Four direct fetches so far, and the fifth is the renewal's own, which holds the refresh flag
  // while it waits.
  ASSERT_TRUE(b->aspetta([&] { return b->prese == 5; }));
  EXPECT_TRUE(b->scritto("log chiamata server-ice=rinnovo"));
  EXPECT_TRUE(d->in_corso.load());
  rispondi_alla_presa(std::nullopt);
  ASSERT_TRUE(fili_finiti());
  EXPECT_FALSE(d->in_corso.load());
}

TEST_F(DepositoIce, ASetWithoutURLsIsAnnouncedButCountsAsNone) {
  rispondi_alla_presa(set_until(kOra + 3600, {}));
  // The fetch itself succeeds and returns the set; only the later lookup treats it as none,
  // although it has an hour left.
  ASSERT_TRUE(chiamate::prendi_server_ice(d, false));
  EXPECT_TRUE(b->scritto(fmt::format("annuncia 0 {}", kOra + 3600)));
  EXPECT_EQ(chiamate::usable_set_after(*d, kOra), std::nullopt);
}

}  // namespace
}  // namespace qv::desktop::test
