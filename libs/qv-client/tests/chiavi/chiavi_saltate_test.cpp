
/*
 * Checks that skipped ratchet keys past protocol::kSkippedKeyLifetimeMs leave the stored sessions,
 * both through the sweep and through three ways of saving a session. The helpers write a snapshot
 * with chosen birth times under the fixture's peer and a fresh device id, then read the row back
 * to see what is left. The clock is set by hand, so a key's age is exact to the millisecond. A
 * session may carry a second one in perdente, and the same limit is checked there.
 */
#include <gtest/gtest.h>

#include "prova_orologio.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/invio.hpp"
#include "ricezione/sessioni.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/account/sessions.hpp"

namespace qv::client {
namespace {

// Milliseconds in a day, in 64 bits because 50 * kGiorno is 4,320,000,000 and would not fit in 32.
constexpr std::uint64_t kGiorno = 86'400'000;
using Nate = std::vector<std::uint64_t>;

// A stored session whose ratchet keeps `quante` skipped keys born at `nate` (none stamped yet
// when `nate` is empty, as in sessions stored before birth times were kept).
protocol::SessionSnapshot sessione(const protocol::IdentityAddress& peer, std::size_t quante, Nate nate) {
  protocol::SessionSnapshot s;
  s.peer = peer;
  s.ratchet.self_ratchet = SecretString(64, 'a');
  s.ratchet.root = SecretString(64, 'b');
  s.franking_key = SecretString(64, 'c');
  s.policy = protocol::public_policy_binding();
  // Key i is paired by position with skipped_nate_ms[i], so a nate that is not empty must hold
  // `quante` entries.
  for (std::uint32_t i = 0; i < quante; ++i) s.ratchet.skipped.push_back({std::string(64, 'd'), i, SecretString(64, 'e')});
  s.ratchet.skipped_nate_ms = std::move(nate);
  return s;
}

struct ChiaviSaltate : ::testing::Test, test::ClientSullOrologio {
  void conserva(const Uuid& dispositivo, const protocol::SessionSnapshot& s) {
    const auto json = protocol::session_snapshot_to_json(s);
    ASSERT_TRUE(store::session_put(*engine().store.lock(), peer, dispositivo, ByteView(json), 1));
  }
  protocol::SessionSnapshot letta(const Uuid& dispositivo) {
    auto stored = store::session_get(*engine().store.lock(), peer, dispositivo);
    // Throws instead of asserting, since the ASSERT_ macros need a void function; gtest reports
    // the exception as a failure of the test.
    if (!stored || !*stored) throw std::runtime_error("sessione sparita");
    auto s = protocol::session_snapshot_from_stored(ByteView(**stored));
    if (!s) throw std::runtime_error(s.error().text());
    return std::move(*s);
  }

  protocol::IdentityAddress peer{protocol::RealmId::public_realm(), Uuid::random()};
};

TEST_F(ChiaviSaltate, VecchieTolteGiovaniTenute) {
  const std::uint64_t ora = orologio->ms;
  const std::uint64_t vita = protocol::kSkippedKeyLifetimeMs;
  struct Caso {
    const char* perche;
    std::size_t quante;
    Nate nate;
    // nullopt means the session has no perdente at all, which is not the same as one without keys.
    std::optional<Nate> nate_della_perdente;
    Nate restano;
    std::optional<Nate> restano_nella_perdente;
  };
  // A key goes when its age reaches the lifetime: born at ora - vita it is dropped, born one
  // millisecond later it stays. A birth time after the present counts as young and is not
  // rewritten.
  const std::vector<Caso> casi = {
      {"senza ore di nascita: segnate ora e tenute", 2, {}, std::nullopt, {ora, ora}, std::nullopt},
      {"una al limite, una piu giovane", 2, {ora - vita, ora - vita + 1}, std::nullopt, {ora - vita + 1}, std::nullopt},
      {"nate dopo adesso", 1, {ora + kGiorno}, std::nullopt, {ora + kGiorno}, std::nullopt},
      {"anche nella sessione piu vecchia tenuta accanto", 1, {ora - kGiorno}, Nate{ora - 50 * kGiorno, ora},
       {ora - kGiorno}, Nate{ora}},
  };
  std::vector<Uuid> dispositivi;
  for (const auto& c : casi) {
    auto s = sessione(peer, c.quante, c.nate);
    if (c.nate_della_perdente) {
      s.perdente = std::make_shared<const protocol::SessionSnapshot>(
          sessione(peer, c.nate_della_perdente->size(), *c.nate_della_perdente));
    }
    // Every case gets its own device under the one peer, so a single sweep meets all the rows.
    dispositivi.push_back(Uuid::random());
    conserva(dispositivi.back(), s);
  }
  // A row that does not read as a session is left as it is, and the sweep goes on past it.
  const Uuid illeggibile = Uuid::random();
  ASSERT_TRUE(store::session_put(*engine().store.lock(), peer, illeggibile, as_bytes("{}"), 1));

  prune_session_skipped_keys(engine());
  for (std::size_t i = 0; i < casi.size(); ++i) {
    const auto& c = casi[i];
    const auto s = letta(dispositivi[i]);
    EXPECT_EQ(s.ratchet.skipped_nate_ms, c.restano) << c.perche;
    // The keys must shrink together with their times, or the pairing by position would be lost.
    EXPECT_EQ(s.ratchet.skipped.size(), c.restano.size()) << c.perche;
    ASSERT_EQ(s.perdente != nullptr, c.restano_nella_perdente.has_value()) << c.perche;
    if (s.perdente) {
      EXPECT_EQ(s.perdente->ratchet.skipped_nate_ms, *c.restano_nella_perdente) << c.perche;
    }
  }
  auto rimasta = store::session_get(*engine().store.lock(), peer, illeggibile);
  ASSERT_TRUE(rimasta && *rimasta);
  EXPECT_EQ(as_text(ByteView(**rimasta)), "{}");

  // Keys stamped at the first sweep go once their lifetime has passed.
  orologio->ms = ora + vita;
  // The clock stands at ora + vita, so the keys stamped ora are exactly vita old: reaching the
  // limit is enough to drop them.
  prune_session_skipped_keys(engine());
  EXPECT_TRUE(letta(dispositivi[0]).ratchet.skipped.empty());
}

// Every save leaves out what the sweep would drop: a session saved long after its last sweep
// holds no key past its lifetime, while the session in memory keeps its own.
TEST_F(ChiaviSaltate, OgniSalvataggioPota) {
  const std::uint64_t ora = orologio->ms;
  const std::uint64_t vita = protocol::kSkippedKeyLifetimeMs;
  using Salva = std::function<bool(store::Store&, const Uuid&, const protocol::OneToOneSession&)>;
  struct Caso {
    const char* chi;
    Salva salva;
  };
  const std::vector<Caso> casi = {
      {"l'invio",
       [&](store::Store& st, const Uuid& d, const protocol::OneToOneSession& s) {
         return save_live_session(st, peer, d, s, ora, ChiaviKem::cambiate).has_value();
       }},
      {"la ricezione",
       [&](store::Store& st, const Uuid& d, const protocol::OneToOneSession& s) {
         // This writer takes no peer, so letta finds the row only if it was filed under the peer
         // held in the session.
         return ricezione::write_session(st, s, d, ora, ChiaviKem::cambiate).has_value();
       }},
      {"la risoluzione delle chiavi",
       [&](store::Store& st, const Uuid& d, const protocol::OneToOneSession& s) {
         return put_session(st, peer, d, s, ora, ChiaviKem::cambiate).has_value();
       }},
  };
  for (const auto& c : casi) {
    // The first key is exactly at the limit and the second one millisecond short of it, so one
    // must survive the save.
    auto s = sessione(peer, 2, {ora - vita, ora - vita + 1});
    s.perdente = std::make_shared<const protocol::SessionSnapshot>(sessione(peer, 1, {ora - 50 * kGiorno}));
    auto viva = protocol::session_from_stored(s);
    ASSERT_TRUE(viva) << viva.error().text();
    const Uuid dispositivo = Uuid::random();
    ASSERT_TRUE(c.salva(*engine().store.lock(), dispositivo, *viva)) << c.chi;
    const auto salvata = letta(dispositivo);
    EXPECT_EQ(salvata.ratchet.skipped_nate_ms, Nate{ora - vita + 1}) << c.chi;
    EXPECT_EQ(salvata.ratchet.skipped.size(), 1U) << c.chi;
    // The older session stays although its one key, 50 days old, is dropped.
    ASSERT_TRUE(salvata.perdente) << c.chi;
    EXPECT_TRUE(salvata.perdente->ratchet.skipped.empty()) << c.chi;
    EXPECT_EQ(protocol::session_to_stored(*viva).ratchet.skipped.size(), 2U) << c.chi;
  }
}

}  // namespace
}  // namespace qv::client
