/*
 * Runs the handlers for incoming stories, withdrawals, views and copies from our own devices
 * against a test store, then reads the saved state back to see what they kept. The handlers take
 * the current time as an argument, so the limits are tested to the millisecond around kOra. In the
 * results, true means the state changed and false means the input was dropped without an error.
 * Tests that need a state the handlers would be slow to build write it whole with salva, and
 * Registro collects the logged reason for a discard.
 */
#include "storie/ricevute.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../ricezione/copie_di_prova.hpp"
#include "storie/storie.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using protocol::TipoStoria;

constexpr std::uint64_t kOra = 1'700'000'000'000;
// 32 hex digits in both cases, so the tests that use it also cover ids that are not all lower
// case.
const std::string kId = "0123456789abcdefABCDEF0123456789";

// Pads to 32 lower-case hex digits, so each number used here gives a distinct well-formed id: 10
// becomes 30 zeros and "0a".
std::string id_n(int n) { return fmt::format("{:032x}", n); }

// Two contacts who wrote and were written to, one who never wrote back, one blocked.
struct StorieRicevute : CopieTest {
  // A contact counts as reciprocal with a row in each direction. These three get both, and muta
  // gets only the one flagged true.
  StorieRicevute()
      : amica(contatto("amica", 40)), altra(contatto("altra", 50)), muta(contatto("muta", 60)),
        bloccata(contatto("bloccata", 70)) {
    for (const auto* c : {&amica, &altra, &bloccata}) {
      riga(*c, "ciao", true, "a" + c->username);
      riga(*c, "ciao", false, "b" + c->username);
    }
    riga(muta, "ciao", true, "amuta");
    // bloccata has both rows already, so the refusals she meets come from the block and not from a
    // missing reply.
    col_magazzino([&](store::Store& s) {
      bloccata.blocked = true;
      EXPECT_TRUE(store::put_contact(s, bloccata, kOra));
    });
  }

  // By default the story is published at kOra and expires an hour (3,600,000 ms) later, well
  // inside the limits, so a test changes only the part it is about.
  static B::Storia storia(std::string id = kId, std::uint64_t pubblicata = kOra, std::uint64_t scade = kOra + 3'600'000) {
    B::Storia s;
    s.id = std::move(id);
    s.allegato = allegato("blob-" + s.id);
    // The expiry travels on the attachment. The kept story shows it again as its own
    // scade_alle_ms.
    s.allegato.scade_alle_ms = scade;
    s.tipo = TipoStoria::Foto;
    s.pubblicata_alle_ms = pubblicata;
    return s;
  }

  // An error never equals a bool, so EXPECT_EQ on the result also fails when the handler returns
  // an error.
  std::expected<bool, ClientError> ricevi(const protocol::Contact& da, const B::Storia& s, std::uint64_t now = kOra) {
    return col_magazzino([&](store::Store& st) { return receive_story(st, da.address, io, s, now); });
  }
  std::expected<bool, ClientError> ritira(const protocol::Contact& da, std::string id, std::uint64_t scade,
                                          std::uint64_t now = kOra) {
    return col_magazzino(
        [&](store::Store& st) { return receive_story_withdrawal(st, da.address, io, B::StoriaRitirata{id, scade}, now); });
  }
  // value() throws when the load fails, which ends the test there. Each call reads the store
  // afresh, so a copy taken earlier does not follow later changes.
  StatoStorie stato() {
    return col_magazzino([&](store::Store& st) { return load_stories_state(st, kOra); }).value();
  }
  // Replaces the whole state without the checks the handlers make. To change one setting, start
  // from stato(), or the stories already kept are lost.
  void salva(const StatoStorie& s) {
    col_magazzino([&](store::Store& st) { EXPECT_TRUE(save_stories_state(st, s)); });
  }

  protocol::Contact amica, altra, muta, bloccata;
};

// The discard reasons as the log names them.
struct Registro {
  // Must exist before the call it watches, since it gathers only what is logged during its
  // lifetime.
  Registro() {
    esecuzione::imposta_scarico([this](const esecuzione::RigaDiRegistro& r) {
      for (const auto& [k, v] : r.campi)
        if (k == "motivo") motivi.push_back(v);
    });
  }
  // The sink holds `this`, so it is replaced by an empty one before motivi is destroyed.
  ~Registro() { esecuzione::imposta_scarico({}); }
  std::vector<std::string> motivi;
};

// The cases share one store and run in the order listed: "twice" is a duplicate only because the
// first case was kept.
TEST_F(StorieRicevute, AStoryIsKeptOnlyWithinItsLimits) {
  struct Caso {
    std::string nome;
    const protocol::Contact* da;
    B::Storia storia;
    bool tenuta;
    std::string motivo;
  };
  auto con_testo = [](std::size_t n) {
    // The remainder gives the two lengths different ids, 4096 % 7 = 1 making 91 and 4097 % 7 = 2
    // making 92, so the longer text cannot be refused as a duplicate.
    auto s = storia(id_n(90 + static_cast<int>(n % 7)));
    s.testo = std::string(n, 't');
    return s;
  };
  auto senza_scadenza = storia(id_n(3));
  // Without this value nothing says when the story ends, and it is refused.
  senza_scadenza.allegato.scade_alle_ms.reset();
  auto ignota = storia(id_n(4));
  ignota.tipo = TipoStoria::Sconosciuto;
  auto id_lungo = storia(id_n(5));
  id_lungo.allegato.id = std::string(129, 'x');
  // A false with an empty reason marks malformed input, which is dropped with no "motivo" in the
  // log. The time limits are inclusive: 25 hours are 90,000,000 ms, and an expiry at kOra +
  // 90,000,000 is kept while one millisecond more is not. A publication time may run 3,600,000 ms
  // ahead of now. An expiry equal to now already counts as expired.
  const std::vector<Caso> casi = {
      {"mixed-case id", &amica, storia(), true, ""},
      {"twice", &amica, storia(), false, "Doppione"},
      {"same id, other author", &altra, storia(), true, ""},
      {"31 digits", &amica, storia(kId.substr(1)), false, ""},
      {"a g", &amica, storia("g" + kId.substr(1)), false, ""},
      {"4,096 bytes of text", &amica, con_testo(4096), true, ""},
      {"4,097 bytes of text", &amica, con_testo(4097), false, ""},
      {"a long attachment id", &amica, id_lungo, false, ""},
      {"no expiry", &amica, senza_scadenza, false, ""},
      {"never wrote back", &muta, storia(id_n(6)), false, "NonReciproco"},
      {"blocked", &bloccata, storia(id_n(7)), false, "NonReciproco"},
      {"unknown kind", &amica, ignota, false, "TipoSconosciuto"},
      {"25 hours exactly", &amica, storia(id_n(8), kOra, kOra + 90'000'000), true, ""},
      {"25 hours and 1 ms", &amica, storia(id_n(9), kOra, kOra + 90'000'001), false, "ScadenzaFuoriTetto"},
      {"an hour ahead", &amica, storia(id_n(10), kOra + 3'600'000, kOra + 7'200'000), true, ""},
      {"an hour and 1 ms ahead", &amica, storia(id_n(11), kOra + 3'600'001, kOra + 7'200'000), false, "DalFuturo"},
      {"expiring now", &amica, storia(id_n(12), kOra - 10, kOra), false, "Scaduta"},
  };
  for (const auto& c : casi) {
    // A new collector for each case, so reasons do not carry over from the one before.
    Registro registro;
    EXPECT_EQ(ricevi(*c.da, c.storia), c.tenuta) << c.nome;
    EXPECT_EQ(registro.motivi, c.motivo.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.motivo})
        << c.nome;
  }
  const auto s = stato();
  // The five kept are the mixed-case id, the same id from altra, the 4,096-byte text, the 25-hour
  // story and the one an hour ahead.
  ASSERT_EQ(s.ricevute.size(), 5U);
  // Stories stay in order of arrival, so the first is amica's.
  EXPECT_EQ(s.ricevute[0].autore, protocol::address_to_text(amica.address));
  EXPECT_EQ(s.ricevute[0].scade_alle_ms, kOra + 3'600'000);
  EXPECT_FALSE(s.ricevute[0].vista);
  EXPECT_FALSE(s.ricevute[0].scaricata);

  // A story from ourselves is never looked at; stories off refuse even a stranger's.
  EXPECT_EQ(col_magazzino([&](store::Store& st) { return receive_story(st, io, io, storia(id_n(13)), kOra); }), false);
  auto spente = stato();
  spente.impostazioni.spente = true;
  salva(spente);
  Registro registro;
  // muta would also fail as NonReciproco. The reason logged is Spente, so the off switch is
  // checked before the contact.
  EXPECT_EQ(ricevi(muta, storia(id_n(14))), false);
  EXPECT_EQ(registro.motivi, std::vector<std::string>{"Spente"});
}

TEST_F(StorieRicevute, TheStateReadsWithDefaultsAndADamagedOneIsSetAside) {
  const auto vuoto = stato();
  EXPECT_TRUE(vuoto.impostazioni.ricevute_visione);
  EXPECT_FALSE(vuoto.impostazioni.pubblico_scelto);
  EXPECT_FALSE(vuoto.annuncio.detta);
  // Missing fields take their defaults and an unknown key is ignored, so a state with extra fields
  // still reads.
  EXPECT_EQ(parse_stories_state(R"({"impostazioni":{},"nuovo":[1]})").value(), StatoStorie{});

  ASSERT_EQ(ricevi(amica, storia()), true);
  const auto tenuto = stato();
  col_magazzino([&](store::Store& st) {
    EXPECT_EQ(load_stories_state(st, kOra).value(), tenuto);
    // Valid JSON, but the entry lacks most of its fields. One such entry makes the whole state
    // unreadable.
    const std::string rotto = R"({"ricevute":[{"id":"x","autore":"y"}]})";
    EXPECT_TRUE(store::meta_put(st, kChiaveStorie, as_bytes(rotto)));
    // rfind with position 0 tests for a prefix, leaving the parser's own detail after it free to
    // vary.
    EXPECT_EQ(error_text(parse_stories_state(rotto).error()).rfind("errore di backup: lo stato delle storie non si legge: ", 0),
              0U);
    // Read once: the bytes move aside, the default stands, and a story can be kept again.
    EXPECT_EQ(load_stories_state(st, kOra).value(), StatoStorie{});
    // The key for the damaged bytes ends in the load time in decimal, here kOra.
    auto messo_da_parte = store::meta_get(st, std::string(kChiaveStorieIlleggibili) + std::to_string(kOra));
    // Two levels to check: the outer one says the read worked, the inner one that the key exists.
    ASSERT_TRUE(messo_da_parte && *messo_da_parte);
    EXPECT_EQ(as_text(**messo_da_parte), rotto);
    // The usual key is gone, so the next load finds no state instead of the same damage.
    EXPECT_FALSE(*store::meta_get(st, kChiaveStorie));
  });
  EXPECT_EQ(ricevi(altra, storia()), true);
}

TEST_F(StorieRicevute, LiveStoriesAreCappedWhileExpiredOnesCountForNothing) {
  StatoStorie s;
  // 63 live stories from amica leave room for exactly one more under the cap of 64 live stories
  // for one author.
  for (int i = 0; i < 63; ++i) {
    s.ricevute.push_back({id_n(i), protocol::address_to_text(amica.address), allegato("b"), TipoStoria::Foto,
                          std::nullopt, kOra, kOra + 1000, false, false, std::nullopt, false});
  }
  s.ricevute.push_back({id_n(500), "altro", allegato("b"), TipoStoria::Foto, std::nullopt, kOra - 9, kOra - 1, false,
                        false, std::nullopt, false});
  salva(s);
  EXPECT_EQ(ricevi(amica, storia(id_n(63))), true);
  Registro registro;
  EXPECT_EQ(ricevi(amica, storia(id_n(64))), false);
  EXPECT_EQ(registro.motivi, std::vector<std::string>{"TroppeStorie"});
  // The expired one went with the accepted story.
  EXPECT_EQ(stato().ricevute.size(), 64U);

  StatoStorie piene;
  // Spread over 100 made-up authors, 4,096 stories are at most 41 each, below the cap of 64. The
  // refusal that follows can therefore only come from the cap on the total.
  for (int i = 0; i < 4096; ++i) {
    piene.ricevute.push_back({id_n(i), "a" + std::to_string(i % 100), allegato("b"), TipoStoria::Foto, std::nullopt,
                              kOra, kOra + 1000, false, false, std::nullopt, false});
  }
  salva(piene);
  EXPECT_EQ(ricevi(altra, storia(id_n(9000))), false);
  // With 4,095 held there is one place left, and the same story is now accepted.
  piene.ricevute.pop_back();
  salva(piene);
  EXPECT_EQ(ricevi(altra, storia(id_n(9000))), true);
}

TEST_F(StorieRicevute, AWithdrawalRemovesTheStoryAndKeepsItsLateCopiesOut) {
  ASSERT_EQ(ricevi(amica, storia()), true);
  EXPECT_EQ(ritira(amica, kId, kOra + 3'600'000), true);
  EXPECT_TRUE(stato().ricevute.empty());
  // The key joins author and id, so a withdrawal by one contact leaves another's story with the
  // same id alone. Its value is the time the withdrawn story would have expired.
  EXPECT_EQ(stato().ritirate.at(withdrawal_key(protocol::address_to_text(amica.address), kId)), kOra + 3'600'000);
  Registro registro;
  EXPECT_EQ(ricevi(amica, storia()), false);
  EXPECT_EQ(registro.motivi, std::vector<std::string>{"GiaRitirata"});
  // Known already, nothing to remove: unchanged.
  EXPECT_EQ(ritira(amica, kId, kOra + 3'600'000), false);

  // Before the story: the key is kept, capped at 25 hours from now.
  EXPECT_EQ(ritira(altra, id_n(1), UINT64_MAX), true);
  // The sender chooses the expiry, so even UINT64_MAX is cut to 90,000,000 ms from now, the same
  // bound as for a story. Otherwise the key would stay for ever.
  EXPECT_EQ(stato().ritirate.at(withdrawal_key(protocol::address_to_text(altra.address), id_n(1))), kOra + 90'000'000);
  // Already past: the story goes, no key stays.
  ASSERT_EQ(ricevi(altra, storia(id_n(2))), true);
  // True because a story was removed, although no key is written. The same call for an unknown id,
  // below, changes nothing and gives false.
  EXPECT_EQ(ritira(altra, id_n(2), kOra - 1), true);
  EXPECT_FALSE(stato().ritirate.contains(withdrawal_key(protocol::address_to_text(altra.address), id_n(2))));
  EXPECT_EQ(ritira(altra, id_n(3), kOra - 1), false);
  // Strangers and blocked contacts change nothing.
  EXPECT_EQ(ritira(bloccata, id_n(4), kOra + 1000), false);
  // Calls the handler directly, as ritira takes a contact and this random address has none.
  EXPECT_EQ(col_magazzino([&](store::Store& st) {
              return receive_story_withdrawal(st, protocol::IdentityAddress{protocol::RealmId::public_realm(), Uuid::random()},
                                              io, B::StoriaRitirata{id_n(4), kOra + 1000}, kOra);
            }),
            false);
}

TEST_F(StorieRicevute, ViewsOfOurStoriesFollowTheAudienceAndTheReceiptSettings) {
  const auto a = protocol::address_to_text(amica.address);
  const auto b = protocol::address_to_text(altra.address);
  StatoStorie s;
  protocol::StoriaMia mia;
  mia.id = kId;
  mia.allegato = allegato("mia");
  mia.pubblicata_alle_ms = kOra;
  mia.scade_alle_ms = kOra + 1000;
  // bloccata is in the audience, so her view is refused for the block. muta is left out of it.
  mia.pubblico = {a, b, protocol::address_to_text(bloccata.address)};
  s.mie.push_back(mia);
  salva(s);
  auto vista = [&](const protocol::Contact& da, std::uint64_t alle) {
    return col_magazzino(
        [&](store::Store& st) { return receive_story_view(st, da.address, io, B::StoriaVista{kId, alle}, kOra); });
  };
  // Stamped five seconds ahead of now, the view is accepted but its time is cut to kOra.
  EXPECT_EQ(vista(amica, kOra + 5000), true);
  // A repeated view changes nothing, even with an earlier time than the one recorded.
  EXPECT_EQ(vista(amica, kOra - 5), false);
  EXPECT_EQ(vista(muta, kOra), false);
  EXPECT_EQ(vista(bloccata, kOra), false);
  // The view stamped in the future is recorded now; the second one keeps the first time.
  EXPECT_EQ(stato().mie[0].viste, (std::vector<std::pair<std::string, std::uint64_t>>{{a, kOra}}));

  auto spente = stato();
  spente.impostazioni.ricevute_visione = false;
  salva(spente);
  EXPECT_EQ(vista(altra, kOra), false);
  // An exception for one contact wins over the general setting, which is still off here.
  spente.impostazioni.eccezioni_ricevute[b] = true;
  salva(spente);
  EXPECT_EQ(vista(altra, kOra), true);
}

TEST_F(StorieRicevute, CopiesFromOurDevicesMergeWithinTheirLimits) {
  const auto a = protocol::address_to_text(amica.address);
  const auto b = protocol::address_to_text(altra.address);
  StatoStorie s;
  protocol::StoriaMia mia;
  mia.id = kId;
  mia.allegato = allegato("mia");
  mia.pubblicata_alle_ms = kOra;
  mia.scade_alle_ms = kOra + 1000;
  mia.pubblico = {a, b};
  // One delivery owed to each contact, so that narrowing the audience can be seen to drop one and
  // keep the other.
  mia.da_consegnare = {{a, "d1"}, {b, "d2"}};
  s.mie.push_back(mia);
  s.ricevute.push_back({id_n(1), a, allegato("sua"), TipoStoria::Foto, std::nullopt, kOra, kOra + 1000, false, false,
                        std::nullopt, false});
  salva(s);
  // The handler takes the sender and our own address apart, and reads the entries only when the
  // two match.
  auto copia = [&](std::vector<protocol::VoceStoriaPropria> voci, const protocol::IdentityAddress& da) {
    return col_magazzino([&](store::Store& st) { return receive_own_stories_copy(st, da, io, voci, kOra); });
  };

  auto voce = own_story_entry(mia);
  voce.pubblico = {a};
  // b is listed as a viewer but is outside the audience set just above, so the merge has one to
  // keep and one to drop.
  voce.viste = {{a, kOra}, {b, kOra}};
  voce.consegnate = {"d9"};
  // The very same entry from a contact is refused, so no contact can alter our own stories.
  EXPECT_EQ(copia({voce}, amica.address), false);
  EXPECT_EQ(copia({voce}, io), true);
  auto dopo = stato().mie[0];
  EXPECT_EQ(dopo.pubblico, std::vector<std::string>{a});
  // b left the audience, and the delivery owed to b went too.
  EXPECT_EQ(dopo.da_consegnare, (std::vector<std::pair<std::string, std::string>>{{a, "d1"}}));
  // The viewer outside the narrowed audience is not listed.
  EXPECT_EQ(dopo.viste, (std::vector<std::pair<std::string, std::uint64_t>>{{a, kOra}}));
  EXPECT_EQ(dopo.consegnate, std::vector<std::string>{"d9"});
  // Merging the same entry again changes nothing, so a copy that arrives twice does no further
  // work.
  EXPECT_EQ(copia({voce}, io), false);

  protocol::VoceStoriaPropria vista;
  vista.id = id_n(1);
  vista.autore = a;
  // For a story by someone else, the entry only says that we have seen it on another device.
  vista.vista_da_me = true;
  EXPECT_EQ(copia({vista}, io), true);
  EXPECT_EQ(stato().ricevute[0].vista_alle_ms, kOra);
  EXPECT_EQ(copia({vista}, io), false);

  // A story we published elsewhere arrives whole, owing nothing; only a sound one is taken.
  auto nuova = own_story_entry(mia);
  nuova.id = id_n(2);
  auto ritirata = nuova;
  ritirata.id = id_n(3);
  ritirata.ritirata = true;
  auto troppo_lunga = nuova;
  troppo_lunga.id = id_n(4);
  troppo_lunga.scade_alle_ms = kOra + 90'000'001;
  auto scaduta = nuova;
  scaduta.id = id_n(5);
  scaduta.scade_alle_ms = kOra;
  // Three of the four are skipped: one is withdrawn, one lasts 1 ms beyond 25 hours and one
  // expires at now. The result is true because nuova was taken; a bad entry does not stop those
  // after it.
  EXPECT_EQ(copia({ritirata, troppo_lunga, scaduta, nuova}, io), true);
  ASSERT_EQ(stato().mie.size(), 2U);
  EXPECT_EQ(stato().mie[1].id, id_n(2));
  // The story it was made from owed two deliveries here, but those are not taken over with a copy.
  EXPECT_TRUE(stato().mie[1].da_consegnare.empty());

  // Only the first 512 entries are read.
  std::vector<protocol::VoceStoriaPropria> molte(512, voce);
  auto oltre = nuova;
  oltre.id = id_n(6);
  molte.push_back(oltre);
  // The first 512 entries are already merged and change nothing. The 513th would add a story and
  // give true, so false shows it was not read.
  EXPECT_EQ(copia(molte, io), false);

  // A withdrawal stops the deliveries owed here.
  auto ritiro = own_story_entry(stato().mie[0]);
  // Built from the stored story, the entry differs from it only in being withdrawn.
  ritiro.ritirata = true;
  EXPECT_EQ(copia({ritiro}, io), true);
  // The story stays in the list, marked as withdrawn, and is not erased.
  EXPECT_TRUE(stato().mie[0].ritirata);
  EXPECT_TRUE(stato().mie[0].da_consegnare.empty());
  const auto entry = own_story_entry(stato().mie[0]);
  // The entry for a withdrawn story leaves out its attachment.
  EXPECT_FALSE(entry.allegato);
  EXPECT_TRUE(entry.mia);
}

TEST_F(StorieRicevute, ABlockedContactsStoriesGoAndOthersStay) {
  ASSERT_EQ(ricevi(amica, storia(id_n(1))), true);
  ASSERT_EQ(ricevi(altra, storia(id_n(2))), true);
  // amica is not blocked here: the function goes by the address alone and removes her stories
  // whatever the contact's state.
  col_magazzino([&](store::Store& st) { EXPECT_TRUE(forget_stories_of_peer_in_store(st, amica.address, kOra)); });
  ASSERT_EQ(stato().ricevute.size(), 1U);
  EXPECT_EQ(stato().ricevute[0].id, id_n(2));
}

TEST_F(StorieRicevute, SiblingCapabilitiesAreRecordedAsTheStoriesBitForAtMost64Devices) {
  auto registra = [&](const Uuid& d, std::uint64_t mask) {
    return col_magazzino([&](store::Store& st) { return record_sibling_capacita(st, d, mask, kOra); });
  };
  auto flag = [&] { return col_magazzino([&](store::Store& st) { return stories_capability_flag(st, kOra); }); };
  EXPECT_EQ(flag(), std::nullopt);
  std::vector<Uuid> fratelli;
  for (int i = 0; i < 64; ++i) {
    fratelli.push_back(Uuid::random());
    // The extra bit 1 stands for other capabilities. Only kBitStorie is recorded, as the lines
    // below show.
    EXPECT_EQ(registra(fratelli.back(), kBitStorie | 1), true);
  }
  EXPECT_EQ(stato().annuncio.fratelli.at(fratelli[0].text()), kBitStorie);
  EXPECT_TRUE(stato().annuncio.firmato);
  EXPECT_EQ(registra(fratelli[0], kBitStorie), false);
  // A 65th device is refused, while one already recorded can still change its mask, as the next
  // call does.
  EXPECT_EQ(registra(Uuid::random(), kBitStorie), false);
  EXPECT_EQ(registra(fratelli[0], 1), true);
  // A device that no longer has the bit keeps its entry with 0 and is not removed.
  EXPECT_EQ(stato().annuncio.fratelli.at(fratelli[0].text()), 0U);

  auto s = stato();
  // Once detta holds a value, even 0, there is a flag to report. Its value then follows attive,
  // not the number in detta.
  s.annuncio.detta = 0;
  salva(s);
  EXPECT_EQ(flag(), 0U);
  s.annuncio.attive = true;
  salva(s);
  EXPECT_EQ(flag(), kBitStorie);
}

}  // namespace
}  // namespace qv::client::test
