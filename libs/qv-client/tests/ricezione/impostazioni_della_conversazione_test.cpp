/*
 * Checks how conversation settings that arrive from a peer or from our own devices are applied:
 * shared wallpapers, screenshot flags and the message timer, plus the split between content and
 * control bodies. The wallpaper tests send an offer through the handler, compare the event it
 * returns, then read the stored version back, so a refusal has to show in both places. The
 * settings tests work on the fixture's store, and some build up state step by step, so their calls
 * cannot be reordered. The body test needs no store.
 */
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "ricezione/impostazioni_della_conversazione.hpp"

#include <gtest/gtest.h>

#include "copie_di_prova.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/contatti/sfondi.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using protocol::SfondoComune;

// Each byte has the same value because the cases vary just the length; n = 0 gives an empty name.
SfondoComune di_serie(std::size_t n) { return SfondoComune{SfondoComune::DiSerie{Bytes(n, 7)}}; }
// With the defaults only the size can put the photo out of bounds, so each refused case breaks a
// single rule.
SfondoComune foto(std::uint64_t size, bool protetto = false, bool vocale = false) {
  auto ref = CopieTest::allegato("sfondo", size);
  ref.protetto = protetto;
  if (vocale) ref.voice = protocol::VoceGrezza{};
  return SfondoComune{SfondoComune::Foto{ref}};
}

struct SfondoTest : CopieTest {
  // An empty `offerta` takes the wallpaper away, and `da_me` marks an offer from one of our own
  // devices. The handler gets the address alone, so whatever else it knows of the contact must
  // already be in the store.
  std::optional<ClientEvent> offri(const protocol::Contact& c, std::string id, std::optional<SfondoComune> offerta,
                                   std::uint64_t versione, bool da_me = false) {
    return evento(col_magazzino([&](store::Store& s) {
      return apply_shared_wallpaper(engine(), s, c.address, id, offerta, versione, orologio->ms, da_me);
    }));
  }
  // Gives 0 when no wallpaper is found; the offers here use versions from 1 up, so 0 cannot be
  // mistaken for a saved one.
  std::uint64_t salvata(const protocol::Contact& c) {
    auto saved = col_magazzino([&](store::Store& s) { return store::sfondo_comune_get(s, testo(c)); });
    return saved && *saved ? (*saved)->versione : 0;
  }
  std::string testo(const protocol::Contact& c) { return protocol::address_to_text(c.address); }
};

TEST_F(SfondoTest, AnOfferIsTakenOnlyWithinItsBounds) {
  // The version stored before each case, from which the distance is measured: 5 + 1,024 = 1,029 is
  // taken, 1,030 is refused.
  constexpr std::uint64_t kBase = 5;
  struct Caso {
    const char* nome;
    std::optional<SfondoComune> offerta;
    std::uint64_t versione;
    bool uuid_maiuscolo;
    bool preso;
  };
  // Limits are tested on both sides: 16 and 17 bytes for a name, 3 * 1,024 * 1,024 = 3,145,728
  // bytes and one more for a photo.
  const Caso casi[] = {
      {"1,024 versions ahead", di_serie(1), kBase + 1'024, false, true},
      {"1,025 versions ahead", di_serie(1), kBase + 1'025, false, false},
      {"an id in capitals", di_serie(1), kBase + 1, true, false},
      {"a built-in name of no bytes", di_serie(0), kBase + 1, false, false},
      {"a built-in name of 1 byte", di_serie(1), kBase + 1, false, true},
      {"a built-in name of 16 bytes", di_serie(16), kBase + 1, false, true},
      {"a built-in name of 17 bytes", di_serie(17), kBase + 1, false, false},
      {"a photo of 3 MiB", foto(3'145'728), kBase + 1, false, true},
      {"a photo of 3 MiB and a byte", foto(3'145'729), kBase + 1, false, false},
      {"a protected photo", foto(10, true), kBase + 1, false, false},
      {"a photo with voice data", foto(10, false, true), kBase + 1, false, false},
      {"the wallpaper taken away", std::nullopt, kBase + 1, false, true},
  };
  for (const auto& caso : casi) {
    auto c = contatto("sfondi", 20);
    // The base offer must be taken first, or a refused case would have no stored version to fall
    // back to.
    ASSERT_TRUE(offri(c, Uuid::random().text(), di_serie(3), kBase));
    std::string id = Uuid::random().text();
    if (caso.uuid_maiuscolo) {
      // The cast matters because toupper is undefined for a negative char.
      for (auto& ch : id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    auto esito = offri(c, id, caso.offerta, caso.versione);
    if (caso.preso) {
      EXPECT_EQ(esito, std::optional<ClientEvent>(eventi::SfondoCondiviso{testo(c), false})) << caso.nome;
      // This holds for a removal too: the version moves to 6 instead of vanishing with the
      // wallpaper.
      EXPECT_EQ(salvata(c), caso.versione) << caso.nome;
    } else {
      EXPECT_FALSE(esito) << caso.nome;
      EXPECT_EQ(salvata(c), kBase) << caso.nome;
    }
  }
}

TEST_F(SfondoTest, OurOwnOfferFromAnotherDeviceIsNotHeldToThePeersBounds) {
  auto c = contatto("sfondi", 20);
  // From a peer, both the id, which is not a UUID, and a jump to version 50,000 would be refused.
  auto esito = offri(c, "id-del-mio-dispositivo", di_serie(2), 50'000, true);
  EXPECT_EQ(esito, std::optional<ClientEvent>(eventi::SfondoCondiviso{testo(c), true}));
  EXPECT_EQ(salvata(c), 50'000U);
  // The same offer again is already known and writes nothing.
  EXPECT_EQ(offri(c, "id-del-mio-dispositivo", di_serie(2), 50'000, true), std::optional<ClientEvent>{});
}

TEST_F(SfondoTest, OnlyAnAcceptedUnblockedContactThatIsNotSeveredMayShare) {
  auto richiesta = contatto("richiesta", 21);
  richiesta.richiesta = true;
  auto bloccato = contatto("bloccato", 22);
  bloccato.blocked = true;
  // The flags were set on local copies, so they are written back for the handler to find them by
  // address.
  col_magazzino([&](store::Store& s) {
    EXPECT_TRUE(store::put_contact(s, richiesta, 0));
    EXPECT_TRUE(store::put_contact(s, bloccato, 0));
  });
  auto reciso = contatto("reciso", 23);
  // Being severed is recorded apart from the contact, whose own fields stay unchanged.
  col_magazzino([&](store::Store& s) { EXPECT_TRUE(store::recisione_applica(s, reciso.address, 1, 1, std::nullopt)); });
  protocol::Contact sconosciuto;
  sconosciuto.address = {protocol::RealmId::public_realm(), Uuid::random()};
  // The id, name length and version are all within bounds, so each refusal comes from the state of
  // the contact. The last one has an address but was not stored.
  for (const auto* c : {&richiesta, &bloccato, &reciso, &sconosciuto}) {
    EXPECT_EQ(offri(*c, Uuid::random().text(), di_serie(1), 1), std::optional<ClientEvent>{}) << c->username;
    EXPECT_EQ(salvata(*c), 0U) << c->username;
  }
  // Our own devices cannot share one into a severed conversation either.
  EXPECT_EQ(offri(reciso, Uuid::random().text(), di_serie(1), 1, true), std::optional<ClientEvent>{});
}

TEST_F(CopieTest, ScreenshotFlagsChangeOnlyWhatIsGiven) {
  auto c = contatto("schermate", 30);
  // An empty argument leaves that side's flag as it was; the event carries both resulting flags as
  // its last two values.
  auto flags = [&](std::optional<bool> mio, std::optional<bool> suo) {
    return evento(
        col_magazzino([&](store::Store& s) { return apply_screenshot_flags(engine(), s, c.address, mio, suo); }));
  };
  const std::string peer = protocol::address_to_text(c.address);
  EXPECT_EQ(flags(std::nullopt, std::nullopt), std::optional<ClientEvent>{});
  EXPECT_EQ(flags(true, std::nullopt), std::optional<ClientEvent>(eventi::NienteSchermate{peer, true, true, false}));
  // Our flag is still true from the call before, which shows that setting the peer's side does not
  // reset it.
  EXPECT_EQ(flags(std::nullopt, true), std::optional<ClientEvent>(eventi::NienteSchermate{peer, true, true, true}));
  EXPECT_EQ(flags(false, false), std::optional<ClientEvent>(eventi::NienteSchermate{peer, false, false, false}));
}

TEST_F(CopieTest, ARowExpiresOnlyUnderATimerOfSomeSeconds) {
  auto c = contatto("timer", 31);
  // value() throws on a store error, so a failure cannot pass for a message without expiry.
  auto expiry = [&] { return col_magazzino([&](store::Store& s) { return message_expiry(s, c.address, 1'000); }).value(); };
  EXPECT_EQ(expiry(), std::optional<std::uint64_t>{});
  col_magazzino([&](store::Store& s) { EXPECT_TRUE(store::conversation_timer_put(s, c.address, 0, 1)); });
  // A stored timer of 0 means no expiry, not one that falls due at once.
  EXPECT_EQ(expiry(), std::optional<std::uint64_t>{});
  col_magazzino([&](store::Store& s) { EXPECT_TRUE(store::conversation_timer_put(s, c.address, 30, 2)); });
  // The timer counts seconds and the clock milliseconds: 1,000 + 30 * 1,000 = 31,000.
  EXPECT_EQ(expiry(), std::optional<std::uint64_t>{31'000});
}

TEST(CorpoDiControllo, ContentIsJudgedThroughEveryWrapper) {
  const B testo{B::Text{"ciao", std::nullopt, std::nullopt, {}, std::nullopt}};
  const B reazione{B::Reaction{"uid", "+"}};
  const B adesivo{B::Sticker{CopieTest::allegato("a"), std::nullopt}};
  // Wraps a body as a copy synced between devices, to nest it one level deeper.
  auto copia = [](B inner) { return B{B::Sync{"to", "nome", "uid", std::move(inner), std::nullopt, std::nullopt}}; };
  struct Caso {
    const char* nome;
    B corpo;
    bool controllo;
  };
  // The innermost body decides: a sticker under two wrappers is still content, and a forwarded
  // reaction is still control.
  const Caso casi[] = {
      {"text", testo, false},
      {"sticker copied from an agent", copia(B{B::DaUnAgente{adesivo}}), false},
      {"forwarded text", B{B::Inoltrato{testo}}, false},
      {"location", B{B::Posizione{}}, false},
      {"reaction", reazione, true},
      {"forwarded reaction", B{B::Inoltrato{reazione}}, true},
      {"copied timer", copia(B{B::Timer{5}}), true},
      {"typing", B{B::Typing{true}}, true},
  };
  for (const auto& caso : casi) EXPECT_EQ(is_control_body(caso.corpo), caso.controllo) << caso.nome;
}

}  // namespace
}  // namespace qv::client::test
