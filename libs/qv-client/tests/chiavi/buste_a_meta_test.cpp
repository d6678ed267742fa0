/*
 * Exercises the marker that says an envelope is being opened: a text value in the store's meta
 * table, keyed by a UUID and holding a millisecond time, a token and an address. The first test
 * covers parsing and writing the text alone. The second puts values straight into the store and
 * asks whether they are fresh against a clock it controls. The last lets the opening guard write
 * the marker and follows it, together with the engine's in-memory record, until the guard is
 * destroyed.
 */
#include "qv/client/chiavi/buste_a_meta.hpp"

#include <gtest/gtest.h>

#include "prova_orologio.hpp"
#include "qv/client/chiavi/guardie_in_volo.hpp"
#include "qv/client/engine.hpp"
#include "ricezione/nuova_sessione.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {
namespace {

TEST(SegnoDellaBusta, Lettura) {
  struct Caso {
    std::string valore;
    std::optional<SegnoDellaBusta> atteso;
  };
  // The value needs two line breaks: whatever follows the second is the address, which may be
  // empty or hold further breaks. The number may carry a plus but no minus or inner space, and
  // 18446744073709551616 is 2^64, one more than the field can hold. The byte 0xff cannot occur in
  // UTF-8, and a token with it is rejected.
  const std::vector<Caso> casi = {
      {"12\ngettone\n", SegnoDellaBusta{12, "gettone", ""}},
      {"12\ngettone\nindirizzo\ncon righe", SegnoDellaBusta{12, "gettone", "indirizzo\ncon righe"}},
      {"+7\na\nb", SegnoDellaBusta{7, "a", "b"}},
      {"12\nsolo due righe", std::nullopt},
      {"-7\na\nb", std::nullopt},
      {"+\na\nb", std::nullopt},
      {"18446744073709551616\na\nb", std::nullopt},
      {"1 2\na\nb", std::nullopt},
      {"12\n\xff\nb", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(parse_half_envelope_marker(as_bytes(c.valore)), c.atteso) << c.valore;

  // What the opening writes reads back as it was.
  const SegnoDellaBusta scritto{1'700'000'000'000, "0123456789abcdef0123456789abcdef", "realm:PUBLIC/aci:x"};
  EXPECT_EQ(parse_half_envelope_marker(as_bytes(half_envelope_marker_text(scritto))), scritto);
}

TEST(SegnoDellaBusta, FrescoPerVentiSecondiDaOgniParte) {
  test::ClientSullOrologio prova;
  auto& orologio = prova.orologio;
  Engine& engine = prova.engine();
  const protocol::IdentityAddress peer{protocol::RealmId::public_realm(), Uuid::random()};
  const protocol::IdentityAddress altro{protocol::RealmId::public_realm(), Uuid::random()};
  const Uuid busta = Uuid::random();
  const std::uint64_t ora = orologio->ms;
  const auto segna = [&](std::uint64_t at) {
    const std::string valore =
        std::to_string(at) + "\n0123456789abcdef0123456789abcdef\n" + protocol::address_to_text(peer);
    // The lock ends with the lambda, so it is no longer held when the freshness check runs.
    auto store = engine.store.lock();
    ASSERT_TRUE(store::meta_put(*store, "busta-a-meta:" + busta.text(), as_bytes(valore)));
  };
  EXPECT_FALSE(half_envelope_marker_fresh(engine, peer, busta)) << "nessun segno";
  struct Caso {
    std::uint64_t at;
    bool fresco;
  };
  // The window is open at both ends: 19,999 ms before or after the clock still counts, while
  // exactly 20,000 ms does not. A marker from the future is thus bounded like an old one.
  for (const auto& c : std::vector<Caso>{{ora - 19'999, true}, {ora - 20'000, false}, {ora + 19'999, true},
                                         {ora + 20'000, false}}) {
    segna(c.at);
    // The subtraction is unsigned and wraps for past times; the cast turns it back into a readable
    // value such as -19999.
    EXPECT_EQ(half_envelope_marker_fresh(engine, peer, busta), c.fresco) << static_cast<std::int64_t>(c.at - ora);
  }
  segna(ora);
  EXPECT_FALSE(half_envelope_marker_fresh(engine, altro, busta)) << "un altro indirizzo";
  {
    // The address on the token's line is not the marker's address.
    const std::string al_posto_del_gettone = std::to_string(ora) + "\n" + protocol::address_to_text(peer) + "\nx";
    auto store = engine.store.lock();
    ASSERT_TRUE(store::meta_put(*store, "busta-a-meta:" + busta.text(), as_bytes(al_posto_del_gettone)));
  }
  EXPECT_FALSE(half_envelope_marker_fresh(engine, peer, busta)) << "l'indirizzo sulla seconda riga";
}

// The marker as the receiving path writes it while it opens a delivery of the device.
TEST(SegnoDellaBusta, QuelloScrittoDaChiApreLaConsegna) {
  test::ClientSullOrologio prova;
  auto& orologio = prova.orologio;
  Engine& engine = prova.engine();
  const protocol::IdentityAddress peer{protocol::RealmId::public_realm(), Uuid::random()};
  const Uuid dispositivo = Uuid::random();
  const protocol::IdentityAddress altro{protocol::RealmId::public_realm(), Uuid::random()};
  {
    GuardieDellApertura guardie(engine);
    guardie.mark_envelope_in_progress(peer, dispositivo);
    EXPECT_TRUE(envelope_in_progress(engine.guardie, peer, dispositivo));
    EXPECT_FALSE(envelope_in_progress(engine.guardie, altro, dispositivo)) << "un altro indirizzo";
    EXPECT_FALSE(envelope_in_progress(engine.guardie, peer, Uuid::random())) << "un altro dispositivo";
    EXPECT_TRUE(half_envelope_marker_fresh(engine, peer, dispositivo));
    orologio->ms += kFreschezzaDellaBustaMs;
    EXPECT_FALSE(half_envelope_marker_fresh(engine, peer, dispositivo)) << "non piu fresco";
    // Puts the clock back, so that the marker's age cannot explain the last freshness check: only
    // its removal can.
    orologio->ms -= kFreschezzaDellaBustaMs;
    {
      // A second opening of the same pair ends while the first still runs. Its destructor must not
      // clear the in-memory record that the outer guard still relies on.
      GuardieDellApertura seconda(engine);
      seconda.mark_envelope_in_progress(peer, dispositivo);
    }
    EXPECT_TRUE(envelope_in_progress(engine.guardie, peer, dispositivo)) << "la prima apertura e ancora in corso";
  }
  EXPECT_FALSE(half_envelope_marker_fresh(engine, peer, dispositivo)) << "tolto alla fine dell'apertura";
  EXPECT_FALSE(envelope_in_progress(engine.guardie, peer, dispositivo)) << "finita l'apertura";
}

}  // namespace
}  // namespace qv::client
