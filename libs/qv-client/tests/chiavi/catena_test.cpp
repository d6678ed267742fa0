
/*
 * Checks the rules of an account's key chain without a service: histories are built in memory and
 * the time is passed in as a number. The helper chain signs an arming act and then one act for
 * each rotation, and the log lists the keys in the same order. On that data the tests cover
 * verifying a served chain against a head seen earlier, placing a known key in it, and announcing
 * or comparing heads carried by messages. The gate that spaces out checks is tried apart, and the
 * last test joins history, head and device list into a single verdict.
 */
#include <gtest/gtest.h>

#include "chiavi/cambi_chiave.hpp"
#include "prova_chiavi.hpp"

namespace qv::client {
namespace {

using test::CatenaDiProva;
using test::chiave_nuova;

constexpr std::uint64_t kOra = 1'700'000'000'000;
// Chains and device lists are bound to an address, so everything that should agree here uses this
// one.
const protocol::IdentityAddress kAccount{protocol::RealmId::public_realm(), *Uuid::parse("0b0e5a4c-3f6e-4c2a-9a51-8d2f3e4b5c6d")};

// An armed account rotated twice: three keys in the log.
struct Ruotata {
  // Leaves three keys and three acts: act 0 arms, act 1 leads from key 0 to key 1, act 2 from key
  // 1 to key 2. The head therefore has number 2, while the count is 3.
  Ruotata() : catena(kAccount, chiave_nuova()) {
    catena.arma(kOra - 3000);
    catena.ruota(kOra - 2000);
    catena.ruota(kOra - 1000);
  }
  // Builds the history as the log would give it: the verifying half of each key, oldest first,
  // beside the acts.
  StoriaAccount storia() const {
    StoriaAccount s;
    for (const auto& k : catena.chiavi) s.log_keys.push_back(k.identita.verifying);
    s.atti = catena.atti;
    return s;
  }
  // Opens the result unchecked, which holds as long as the constructor builds a chain that
  // verifies.
  CatenaVerificata verificata() const { return *check_served_chain(kAccount, std::nullopt, storia(), kOra); }
  CatenaDiProva catena;
};

TEST(CatenaServita, UnaSolaChiaveSenzaAttiNonHaTesta) {
  const auto sola = chiave_nuova();
  auto chain = check_served_chain(kAccount, std::nullopt, {{sola.identita.verifying}, {}}, kOra);
  ASSERT_TRUE(chain);
  // A log with one key and no acts is valid, but there is no act to hash. The chain then has no
  // last identity and no head, and callers must be ready for that.
  EXPECT_EQ(chain->count, 0u);
  EXPECT_FALSE(chain->last_identity);
  EXPECT_FALSE(chain_head(*chain));
}

TEST(CatenaServita, LaTestaGiaVistaDeveEssereProseguita) {
  const Ruotata r;
  const auto hashes = r.verificata().act_hashes;
  const std::string non_prosegue =
      "la catena servita non prosegue quella gia' vista: e' piu' corta, o allo stesso numero c'e' un atto diverso";
  struct Caso {
    std::string nome;
    TestaCatena testa;
    std::optional<std::string> rifiuto;
  };
  // A stored head is continued when the served chain has the same hash at the same number, even if
  // it has grown since: head 1 is fine in a chain ending at 2. Number 3 equals the count and so
  // lies one past the last act, which means the served chain is shorter than what was seen.
  const std::vector<Caso> casi = {
      {"ultimo atto", {2, hashes[2]}, std::nullopt},
      {"atto precedente", {1, hashes[1]}, std::nullopt},
      {"numero pari al conto", {3, hashes[2]}, non_prosegue},
      {"hash diverso", {2, hashes[1]}, non_prosegue},
  };
  for (const auto& c : casi) {
    auto chain = check_served_chain(kAccount, c.testa, r.storia(), kOra);
    if (c.rifiuto) {
      ASSERT_FALSE(chain) << c.nome;
      EXPECT_EQ(chain.error(), *c.rifiuto) << c.nome;
    } else {
      EXPECT_TRUE(chain) << c.nome;
    }
  }
}

TEST(CatenaServita, StoriaVuotaOChiaviSenzaAtto) {
  const Ruotata r;
  auto vuota = check_served_chain(kAccount, std::nullopt, {}, kOra);
  ASSERT_FALSE(vuota);
  EXPECT_EQ(vuota.error(), "catena dell'account non attendibile: la storia del registro e vuota");
  auto storia = r.storia();
  // Gives the log a fourth key while the acts explain only three, so the last change has nothing
  // to authorise it.
  storia.log_keys.push_back(chiave_nuova().identita.verifying);
  auto in_piu = check_served_chain(kAccount, std::nullopt, storia, kOra);
  ASSERT_FALSE(in_piu);
  EXPECT_EQ(in_piu.error(),
            "catena dell'account non attendibile: la chiave dell'account e cambiata nel registro senza un atto che lo "
            "autorizzi");
}

TEST(ChiaveConosciuta, CorrentePrimaDiPrecedentePrimaDiDispositivo) {
  const Ruotata r;
  const auto chain = r.verificata();
  const auto dispositivo = chiave_nuova();
  const std::vector<protocol::DeviceEntry> voci = {{Uuid::random(), dispositivo.identita, "pc", 1, std::nullopt, 0, 0}};
  const auto elenco = protocol::sign_device_list(kAccount, 1, voci, 2, r.catena.corrente().seme);
  const auto altrui = protocol::sign_device_list({protocol::RealmId::public_realm(), Uuid::random()}, 1, voci, 2,
                                                 r.catena.corrente().seme);
  // Signed for the right account, but with key 0, which has been rotated away. The list above it
  // has the right signer and the wrong account. Neither may vouch for a device key.
  const auto firmato_male = protocol::sign_device_list(kAccount, 1, voci, 2, r.catena.chiavi[0].seme);
  const auto k = [&](std::size_t i) { return r.catena.chiavi[i].identita.verifying; };
  using P = PosizioneDellaChiave;
  // The same chain and list give three answers: key 2 is the last in the log, key 0 stands earlier
  // in it, and the device key is absent from the log and found only through the list signed by key
  // 2.
  EXPECT_EQ(locate_known_key(kAccount, k(2), &elenco, chain), P::Current);
  EXPECT_EQ(locate_known_key(kAccount, k(0), &elenco, chain), P::Earlier);
  EXPECT_EQ(locate_known_key(kAccount, dispositivo.identita.verifying, &elenco, chain), P::DeviceKey);
  for (const auto* lista : {&altrui, &firmato_male}) {
    auto esito = locate_known_key(kAccount, dispositivo.identita.verifying, lista, chain);
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error(),
              "catena dell'account non attendibile: la chiave conosciuta non porta a quella corrente lungo la catena");
  }
}

TEST(TestaNeiMessaggi, SoloConUnCambioEPerTrentaGiorni) {
  CatenaDiProva catena(kAccount, chiave_nuova());
  catena.arma(kOra);
  EXPECT_FALSE(own_chain_head_for_messages(catena.atti, kOra)) << "il solo armamento non si annuncia";
  catena.ruota(kOra);
  const auto atteso = TestaNelMessaggio{1, protocol::catena_act_hash(catena.atti.back())};
  // 2,592,000,000 ms is 30 days of 86,400,000 ms. The limit itself still counts; one millisecond
  // more and the head is no longer announced.
  EXPECT_EQ(own_chain_head_for_messages(catena.atti, kOra + 2'592'000'000), atteso);
  EXPECT_FALSE(own_chain_head_for_messages(catena.atti, kOra + 2'592'000'001));
  EXPECT_FALSE(own_chain_head_for_messages({}, kOra));
}

TEST(TestaNeiMessaggi, SessantaquattroAttiSiAnnuncianoSessantacinqueNo) {
  CatenaDiProva catena(kAccount, chiave_nuova());
  catena.arma(kOra);
  while (catena.atti.size() < 64) catena.ruota(kOra);
  // One arming and 63 rotations make 64 acts, the longest chain that is still announced.
  EXPECT_TRUE(own_chain_head_for_messages(catena.atti, kOra));
  catena.ruota(kOra);
  EXPECT_FALSE(own_chain_head_for_messages(catena.atti, kOra));
  StoriaAccount storia;
  for (const auto& k : catena.chiavi) storia.log_keys.push_back(k.identita.verifying);
  storia.atti = catena.atti;
  // The same limit holds when reading: with 65 acts the whole history is rejected, even though
  // each act was built by the same helper.
  EXPECT_FALSE(check_served_chain(kAccount, std::nullopt, storia, kOra));
}

TEST(TestaNeiMessaggi, ConfrontoConLaTestaAnnunciata) {
  const Ruotata r;
  const auto hashes = r.verificata().act_hashes;
  using C = ConfrontoDellaTesta;
  // A disagreement is a value, not an error, so the result can be opened in all three cases.
  // Number 3 is past the last act and reads as shorter; number 1 exists but has another hash and
  // reads as different.
  EXPECT_EQ(check_chain_against_message_head(kAccount, std::nullopt, {2, hashes[2]}, r.storia(), kOra)->esito, C::Matches);
  EXPECT_EQ(check_chain_against_message_head(kAccount, std::nullopt, {3, hashes[2]}, r.storia(), kOra)->esito, C::Shorter);
  EXPECT_EQ(check_chain_against_message_head(kAccount, std::nullopt, {1, hashes[2]}, r.storia(), kOra)->esito, C::Differs);
}

TEST(CancelloDellaCatena, DieciMinutiAiBordi) {
  CancelloDellaCatena cancello;
  const Bytes chiave = {1, 2, 3};
  struct Passo {
    std::uint64_t ora;
    bool passa;
  };
  // The window runs from the last pass, not from the last attempt: the refusal at 599,999 does not
  // delay the pass at 600,000. That pass starts a new window, so 600,001 is only 1 ms into it.
  const std::vector<Passo> passi = {
      {kOra, true}, {kOra + 599'999, false}, {kOra + 600'000, true}, {kOra + 600'001, false},
      // A clock that went back lets the key through at once.
      {kOra + 1, true},
  };
  for (const auto& p : passi) EXPECT_EQ(chain_check_gate(cancello, chiave, p.ora), p.passa) << p.ora;
}

TEST(CancelloDellaCatena, MilleVentiquattroVoci) {
  CancelloDellaCatena cancello;
  // Spreads the number over two bytes so that keys above 255 stay distinct: 5000 becomes 19 and
  // 136.
  const auto chiave = [](std::uint32_t i) { return Bytes{std::uint8_t(i >> 8), std::uint8_t(i)}; };
  // 1,023 old passes and one fresh one: the old ones go when the map is full.
  for (std::uint32_t i = 0; i < 1023; ++i) ASSERT_TRUE(chain_check_gate(cancello, chiave(i), kOra + i));
  ASSERT_TRUE(chain_check_gate(cancello, chiave(5000), kOra + 700'000));
  EXPECT_EQ(cancello.size(), 1024u);
  // The map holds 1,024 entries and needs room. The 1,023 old passes date from kOra + 1022 at the
  // latest, more than 600,000 ms ago, and are dropped; key 5000 is 1 ms old and stays, so two
  // entries remain.
  ASSERT_TRUE(chain_check_gate(cancello, chiave(5001), kOra + 700'001));
  // Passes within the window stay.
  EXPECT_EQ(cancello.size(), 2u);
  // Clearing must not reopen the gate for a key still in its window: this one passed 2 ms earlier.
  EXPECT_FALSE(chain_check_gate(cancello, chiave(5000), kOra + 700'002));

  // All fresh: the oldest pass makes room.
  CancelloDellaCatena pieno;
  for (std::uint32_t i = 0; i < 1024; ++i) ASSERT_TRUE(chain_check_gate(pieno, chiave(i), kOra + i));
  // No entry is older than 2,000 ms, so none has expired. Key 0, passed at kOra, gives up its
  // place and the size stays at 1,024.
  ASSERT_TRUE(chain_check_gate(pieno, chiave(9999), kOra + 2000));
  EXPECT_EQ(pieno.size(), 1024u);
  EXPECT_FALSE(pieno.contains(chiave(0)));
  EXPECT_TRUE(pieno.contains(chiave(1)));
}

// Every verdict of a served key change, from the history, the stored head and the stored list.
TEST(GiudizioDellaChiaveServita, OgniVerdetto) {
  const Ruotata r;
  const auto hashes = r.verificata().act_hashes;
  const auto& k = r.catena.chiavi;
  const auto dispositivo = chiave_nuova();
  const std::vector<protocol::DeviceEntry> voci = {{Uuid::random(), dispositivo.identita, "pc", 1, std::nullopt, 0, 0}};
  const auto elenco = protocol::sign_device_list(kAccount, 1, voci, 2, k[2].seme);
  const ClientError irraggiungibile = errore<Codice::rete>("giu");
  // A history as read is either the data or the error that prevented it; this one holds the error.
  const StoriaLetta fallita = std::unexpected(irraggiungibile);
  // A log with the first key only: an account that never rotated.
  const StoriaLetta sola = StoriaAccount{{k[0].identita.verifying}, {}};
  const auto elenco_della_prima = protocol::sign_device_list(kAccount, 1, voci, 2, k[0].seme);
  // A list that the new key signs itself, naming the known key as a device.
  const auto intruso = chiave_nuova();
  const std::vector<protocol::DeviceEntry> voci_intruse = {
      {Uuid::random(), k[0].identita, "vecchio", 1, std::nullopt, 0, 0}};
  const auto autofirmato = protocol::sign_device_list(kAccount, 1, voci_intruse, 2, intruso.seme);

  // An empty testa means no head was seen before, and a null elenco that no device list is stored.
  struct Caso {
    std::string nome;
    Key32 conosciuta;
    protocol::IdentityPublic nuova;
    std::optional<TestaCatena> testa;
    const protocol::SignedDeviceList* elenco;
    StoriaLetta storia;
    Verdetto atteso;
  };
  using namespace verdetto;
  // Acceptance carries the head to remember, which moves forward even for an unchanged key: from
  // number 1 to 2 in the second case. A log without acts has no head, hence the plain acceptance.
  // With a failed history the verdict is the read error itself, whatever the list claims.
  const std::vector<Caso> casi = {
      {"rotazione da una chiave precedente", k[0].identita.verifying, k[2].identita, std::nullopt, nullptr, r.storia(),
       AcceptedWithHead{TestaCatena{2, hashes[2]}}},
      {"la stessa chiave", k[2].identita.verifying, k[2].identita, TestaCatena{1, hashes[1]}, nullptr, r.storia(),
       AcceptedWithHead{TestaCatena{2, hashes[2]}}},
      {"chiave di un dispositivo, catena ruotata", dispositivo.identita.verifying, k[2].identita, std::nullopt, &elenco,
       r.storia(), AcceptedWithHead{TestaCatena{2, hashes[2]}}},
      {"chiave di un dispositivo, una sola chiave", dispositivo.identita.verifying, k[0].identita, std::nullopt,
       &elenco_della_prima, sola, Accepted{}},
      {"testa gia vista piu lunga", k[0].identita.verifying, k[2].identita, TestaCatena{3, hashes[2]}, nullptr,
       r.storia(),
       Refused{"la catena servita non prosegue quella gia' vista: e' piu' corta, o allo stesso numero c'e' un atto "
               "diverso"}},
      {"non l'ultima della catena", k[0].identita.verifying, k[1].identita, std::nullopt, nullptr, r.storia(),
       Refused{"il server presenta una chiave dell'account che non e' l'ultima della catena"}},
      {"la chiave in rubrica non porta", intruso.identita.verifying, k[2].identita, std::nullopt, nullptr, r.storia(),
       Refused{"la chiave in rubrica non porta a quella nuova lungo la catena"}},
      {"storia fallita", k[0].identita.verifying, k[2].identita, std::nullopt, nullptr, fallita, Failed{irraggiungibile}},
      {"storia fallita ed elenco firmato dalla chiave nuova, senza testa", k[0].identita.verifying, intruso.identita,
       std::nullopt, &autofirmato, fallita, Failed{irraggiungibile}},
  };
  for (const auto& c : casi) {
    // The comparison covers the contents as well as the kind of verdict, so the head, the reason
    // for a refusal and the error passed on must match too.
    EXPECT_EQ(judge_served_account_key(kAccount, c.conosciuta, c.nuova, c.testa, c.elenco, c.storia, kOra), c.atteso)
        << c.nome;
  }
}

}  // namespace
}  // namespace qv::client
