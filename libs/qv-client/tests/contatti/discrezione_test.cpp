/*
 * Tests hiding and locking a chat: finding a hidden one by its exact name, changing its settings
 * with or without an unlock, and working out what a notification may show. A contact gets its peer
 * key first and its settings after that. The store is reached through a lock, which the helpers
 * and tests give back before they call functions that take the engine. The epoch tests tie hiding
 * a chat again to a renewed code, and the last table needs no engine at all.
 */
#include "contatti/discrezione.hpp"

#include <gtest/gtest.h>

#include "contatti_di_prova.hpp"
#include "contatti/recisi.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/discrezione.hpp"

namespace qv::client::test {
namespace {

struct DiscrezioneTest : ContattiTest {
  protocol::Contact con_chiave(std::string username, std::uint8_t n) {
    auto c = contatto(std::move(username), n);
    auto store = engine().store.lock();
    EXPECT_TRUE(store::scope_key_get_or_create(*store, store::KeyScope::peer(protocol::address_to_text(c.address))));
    return c;
  }
  void imposta(const protocol::Contact& c, protocol::Discrezione d) {
    auto store = engine().store.lock();
    ASSERT_EQ(store::discrezione_set(*store, c.address, d), true);
  }
  protocol::Discrezione nascosta() {
    protocol::Discrezione d;
    d.nascosta = true;
    return d;
  }
};

TEST_F(DiscrezioneTest, HiddenChatsOfSeveredPeopleAndRefusedRequestsAreNeverFound) {
  auto anna = con_chiave("Anna", 5);
  imposta(anna, nascosta());
  auto visibile = con_chiave("Beppe", 7);
  // The search folds case, accents and outer spaces, so this text meets the stored Anna. Beppe
  // exists but is not hidden, and a prefix is not a match.
  EXPECT_EQ(hidden_chat_exists(engine(), " ÀNNA "), true);
  EXPECT_EQ(hidden_chat_exists(engine(), "beppe"), false);
  EXPECT_EQ(hidden_chat_exists(engine(), "ann"), false);

  auto rifiutata = con_chiave("Carla", 9);
  rifiutata.richiesta = true;
  rifiutata.rifiutata = true;
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, rifiutata, 1));
  }
  imposta(rifiutata, nascosta());
  // Name and hidden setting would match; the refused request alone keeps this chat out.
  EXPECT_EQ(hidden_chat_exists(engine(), "carla"), false);

  ASSERT_EQ(sever_contact(engine(), protocol::address_to_text(anna.address)), true);
  EXPECT_EQ(hidden_chat_exists(engine(), "anna"), false);
}

// The revealed items are discreet: no preview, no photo, and shown as locked; the time of the
// last message and the unread count stay.
TEST_F(DiscrezioneTest, RevealedHiddenChatsComeDiscreet) {
  auto anna = con_chiave("Anna", 5);
  auto omonima = con_chiave("bea", 7);
  // Two hidden chats must answer to one name: this one by its nickname, the other by its username.
  omonima.soprannome = "anna";
  // A ready photo is set so that its absence from the result below comes from the hiding and not
  // from a missing picture.
  omonima.foto_pronta = true;
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, omonima, 2));
  }
  auto visibile = con_chiave("carla", 9);
  visibile.nome_mostrato = "Anna";
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, visibile, 3));
    store::NewMessage m;
    m.peer = anna.address;
    m.at_ms = 4'000;
    m.state = "ricevuto";
    m.body = "segreto";
    m.uid = "u1";
    ASSERT_TRUE(store::store_message(*store, m, {}, 4'000));
  }
  imposta(anna, nascosta());
  imposta(omonima, nascosta());

  auto trovate = reveal_hidden_chats(engine(), "  ANNA ");
  ASSERT_TRUE(trovate);
  ASSERT_EQ(trovate->size(), 2u);
  // The order of the results is left open: the entry for Anna is picked by address and the other
  // is taken as the second.
  const bool anna_prima = (*trovate)[0].peer == protocol::address_to_text(anna.address);
  const auto& prima = (*trovate)[anna_prima ? 0 : 1];
  const auto& seconda = (*trovate)[anna_prima ? 1 : 0];
  EXPECT_EQ(prima.peer, protocol::address_to_text(anna.address));
  EXPECT_TRUE(prima.nascosta);
  // Just the hidden flag was stored for this chat; the lock is added to the revealed item.
  EXPECT_TRUE(prima.chat_bloccata);
  EXPECT_EQ(prima.anteprima, std::nullopt);
  EXPECT_EQ(prima.ultimo_ms, 4'000u);
  EXPECT_EQ(prima.non_letti, 1u);
  EXPECT_EQ(seconda.peer, protocol::address_to_text(omonima.address));
  EXPECT_TRUE(seconda.nascosta);
  EXPECT_FALSE(seconda.foto);

  EXPECT_TRUE(reveal_hidden_chats(engine(), "ann")->empty());
  EXPECT_TRUE(reveal_hidden_chats(engine(), "carla")->empty());
  EXPECT_TRUE(reveal_hidden_chats(engine(), std::string(201, 'a'))->empty());
}

TEST_F(DiscrezioneTest, ARevealedChatIsHiddenAgainOnlyUnderANewCode) {
  auto store = engine().store.lock();
  protocol::Discrezione d = nascosta();
  // The last argument is the hidden state asked for. Turning a hidden chat visible returns the
  // current epoch as its mark, 0 here since no code was renewed yet.
  auto mark = discrezione_epoch_check(*store, d, false);
  ASSERT_TRUE(mark);
  EXPECT_EQ(*mark, std::optional<std::uint64_t>(0));
  protocol::Discrezione rivelata;
  rivelata.ripristinata_all_epoca = *mark;
  // Hiding again needs an epoch above the mark. Both are 0, so the request is refused until the
  // code is renewed.
  auto ancora = discrezione_epoch_check(*store, rivelata, true);
  ASSERT_FALSE(ancora);
  EXPECT_EQ(ancora.error().codice(), Codice::rinascondere_codice_nuovo);
  // Untouched hidden state: the mark stays as it was.
  EXPECT_EQ(*discrezione_epoch_check(*store, rivelata, false), std::optional<std::uint64_t>(0));

  // Settings of an earlier version carry the mark as "ripristinata": true.
  protocol::Discrezione vecchia;
  vecchia.extra.emplace("ripristinata", protocol::json::Value{true});
  EXPECT_FALSE(discrezione_epoch_check(*store, vecchia, true));
}

TEST_F(DiscrezioneTest, ANewEpochIsAboveTimeOldEpochAndEveryMark) {
  auto c = con_chiave("Anna", 5);
  protocol::Discrezione rivelata;
  rivelata.ripristinata_all_epoca = orologio->ms + 1'000'000;
  imposta(c, rivelata);
  // The new epoch must exceed the old one and the stored mark. The mark at ms + 1'000'000 is ahead
  // of the clock, which gives 1'000'001; the second call starts from that epoch and gives
  // 1'000'002.
  EXPECT_EQ(code_epoch_renew(engine()), orologio->ms + 1'000'001);
  EXPECT_EQ(code_epoch_renew(engine()), orologio->ms + 1'000'002);
  {
    auto store = engine().store.lock();
    EXPECT_EQ(code_epoch_get(*store), orologio->ms + 1'000'002);
    // The epoch is now above the mark, 1'000'002 against 1'000'000, so hiding is allowed and the
    // mark is cleared.
    EXPECT_EQ(*discrezione_epoch_check(*store, rivelata, true), std::optional<std::uint64_t>());
  }
}

// 1 January 2024 was a Monday.
constexpr std::uint64_t kLunedi = 1'704'067'200'000;
constexpr std::uint64_t kMinuto = 60'000;

TEST_F(DiscrezioneTest, OpeningAHiddenOrLockedChatNeedsItsUnlock) {
  auto anna = con_chiave("Anna", 5);
  const auto indirizzo = protocol::address_to_text(anna.address);
  imposta(anna, nascosta());
  // Reads the settings afresh on each call, so the checks see what was written and not what the
  // change returned. The lock ends with the call.
  auto stored = [&] {
    auto store = engine().store.lock();
    return store::discrezione_get(*store, anna.address).value();
  };

  // The fields of the change are hidden, locked and preview, and an empty one leaves its setting
  // alone. The last argument tells whether the chat was unlocked: without it the refusal is a
  // normal result and nothing is written.
  auto chiusa = set_discrezione(engine(), indirizzo, CambioDiscrezione{false, std::nullopt, std::nullopt}, false);
  ASSERT_TRUE(chiusa);
  EXPECT_EQ(chiusa->esito, DiscrezioneScritta::chiusa);
  EXPECT_TRUE(stored().nascosta);

  auto aperta = set_discrezione(engine(), indirizzo, CambioDiscrezione{false, std::nullopt, std::nullopt}, true);
  ASSERT_TRUE(aperta);
  EXPECT_EQ(aperta->esito, DiscrezioneScritta::scritta);
  EXPECT_FALSE(stored().nascosta);

  // Locking a visible chat needs no unlock, and takes the chat out of the backups.
  auto bloccata = set_discrezione(engine(), indirizzo, CambioDiscrezione{std::nullopt, true, 2}, false);
  ASSERT_TRUE(bloccata);
  EXPECT_EQ(bloccata->esito, DiscrezioneScritta::scritta);
  EXPECT_TRUE(stored().chat_bloccata);
  EXPECT_TRUE(stored().senza_backup);
  EXPECT_EQ(stored().anteprima, 2);
  EXPECT_EQ(set_discrezione(engine(), indirizzo, CambioDiscrezione{std::nullopt, false, std::nullopt}, false)->esito,
            DiscrezioneScritta::chiusa);
  // -1 clears the chat's own preview choice, since an empty optional already means no change.
  EXPECT_EQ(set_discrezione(engine(), indirizzo, CambioDiscrezione{std::nullopt, std::nullopt, -1}, false)->esito,
            DiscrezioneScritta::scritta);
  EXPECT_EQ(stored().anteprima, std::nullopt);

  const protocol::IdentityAddress nessuno{protocol::RealmId::public_realm(), Uuid::random()};
  auto senza = set_discrezione(engine(), protocol::address_to_text(nessuno),
                               CambioDiscrezione{true, std::nullopt, std::nullopt}, false);
  ASSERT_TRUE(senza);
  EXPECT_EQ(senza->esito, DiscrezioneScritta::senza_chat);
}

TEST_F(DiscrezioneTest, ADamagedEntryIsToldAndItsChatStaysHiddenAndLocked) {
  auto anna = con_chiave("Anna", 5);
  imposta(anna, nascosta());
  (void)drain_events(engine());
  tell_damaged_discretion(engine());
  EXPECT_TRUE(drain_events(engine()).empty());

  {
    auto store = engine().store.lock();
    // Taken out of its optional at once: GCC 12 at -O2 takes the optional, left on the assertion's
    // early return, for one destroyed uninitialised.
    const auto locali = store::meta_get(*store, "locali")->value_or(SecretBytes{});
    ASSERT_FALSE(locali.empty());
    Bytes guasto(locali.begin(), locali.end());
    // The entry's key is no longer hexadecimal.
    guasto.at(store::kSlotLocale) = 'z';
    ASSERT_TRUE(store::meta_put(*store, "locali", guasto));
  }
  tell_damaged_discretion(engine());
  const auto eventi = drain_events(engine());
  ASSERT_EQ(eventi.size(), 1u);
  const auto* errore = std::get_if<eventi::Errore>(&eventi[0]);
  ASSERT_NE(errore, nullptr);
  EXPECT_EQ(errore->errore.codice, "discrezione_danneggiata");
  // The damaged entry cannot tell what was set, so reading it gives the closed answer: locked as
  // well, although Anna was merely hidden.
  auto letta = chat_discrezione(engine(), protocol::address_to_text(anna.address));
  ASSERT_TRUE(letta);
  EXPECT_TRUE(letta->nascosta);
  EXPECT_TRUE(letta->chat_bloccata);
}

TEST(NotificationPlan, SlotsPlacesLocksAndPreviews) {
  protocol::Discrezione notte;  // Monday from 22:00 to 07:00 the next morning
  // A slot is a day, a start and an end in minutes after midnight: 1320 is 22 * 60 and 420 is 7 *
  // 60. An end before the start runs into the next morning, so Tuesday 06:59 still counts for
  // Monday's slot; 07:00 itself is outside.
  notte.orari = {{1, 1320, 420}};
  protocol::Discrezione vuota;
  vuota.orari = {{0, 0, 0}};
  protocol::Discrezione giorno_intero;
  // Equal start and end cover the whole day, whatever the minute: just after midnight is inside,
  // long before 10:00.
  giorno_intero.orari = {{1, 600, 600}};
  protocol::Discrezione bloccata;
  // Preview 0 and a tone are set so that the lock has something to override: the expected plan is
  // level 2 with no tone.
  bloccata.chat_bloccata = true;
  bloccata.anteprima = 0;
  bloccata.tono = 4;
  protocol::Discrezione nascosta_e_bloccata = bloccata;
  nascosta_e_bloccata.nascosta = true;
  protocol::Discrezione con_tono;
  con_tono.anteprima = 0;
  con_tono.tono = 4;
  protocol::Discrezione riservata;
  riservata.anteprima = 2;
  protocol::Discrezione fuori_casa;
  // A listed place silences the chat: level 3 at place 1 or with no reading, level 0 at place 2.
  fuori_casa.luoghi = {1};
  // Place, time of the reading, and a flag that keeps the reading valid. Without the flag 30
  // minutes still count and 31 do not; with it 13 hours do.
  const protocol::Qui a_casa{1, kLunedi, false};
  const protocol::Qui altrove{2, kLunedi, false};
  const protocol::Qui a_casa_sempre{1, kLunedi, true};
  struct Caso {
    const char* nome;
    const protocol::Discrezione& d;
    std::optional<protocol::Qui> qui;
    std::uint8_t modo;
    std::uint64_t at_ms;
    PianoNotifica atteso;
  };
  // The first number of a plan is its level, from 0 to 3 in growing reserve. Chat preview and
  // general mode combine to the more reserved one: preview 0 with mode 1 gives 1, preview 2 with
  // mode 0 gives 2, and mode 9 is cut to 2.
  const Caso casi[] = {
      {"lunedi 23:00", notte, {}, 0, kLunedi + 23 * 60 * kMinuto, {0, 0, 0}},
      {"martedi 06:59", notte, {}, 1, kLunedi + (24 + 6) * 60 * kMinuto + 59 * kMinuto, {1, 0, 0}},
      {"martedi 07:00", notte, {}, 0, kLunedi + (24 + 7) * 60 * kMinuto, {3, 0, 0}},
      {"lunedi 21:59", notte, {}, 0, kLunedi + 21 * 60 * kMinuto + 59 * kMinuto, {3, 0, 0}},
      {"nessun giorno", vuota, {}, 0, kLunedi, {3, 0, 0}},
      {"tutto il lunedi", giorno_intero, {}, 0, kLunedi + 1, {0, 0, 0}},
      {"ma non il martedi", giorno_intero, {}, 0, kLunedi + 24 * 60 * kMinuto, {3, 0, 0}},
      {"bloccata", bloccata, {}, 0, kLunedi, {2, 0, 0}},
      {"nascosta e bloccata", nascosta_e_bloccata, {}, 0, kLunedi, {3, 0, 0}},
      {"col tono", con_tono, {}, 1, kLunedi, {1, 1, 4}},
      {"riservata", riservata, {}, 0, kLunedi, {2, 0, 0}},
      {"modo oltre 1", protocol::Discrezione{}, {}, 9, kLunedi, {2, 0, 0}},
      {"posto ignoto", fuori_casa, {}, 0, kLunedi, {3, 0, 0}},
      {"a casa", fuori_casa, a_casa, 0, kLunedi + 30 * kMinuto, {3, 0, 0}},
      {"altrove", fuori_casa, altrove, 0, kLunedi, {0, 0, 0}},
      {"lettura di 31 minuti", fuori_casa, a_casa, 0, kLunedi + 31 * kMinuto, {0, 0, 0}},
      {"lettura di 13 ore, sempre", fuori_casa, a_casa_sempre, 0, kLunedi + 13 * 60 * kMinuto, {3, 0, 0}},
      {"lettura dal futuro", fuori_casa, altrove, 0, kLunedi - 1, {3, 0, 0}},
  };
  for (const auto& c : casi) EXPECT_EQ(notification_plan_for(c.d, c.qui, c.modo, c.at_ms, 0), c.atteso) << c.nome;
  // The local zone moves the day: 23:30 UTC on Sunday is Monday 00:30 an hour east.
  EXPECT_EQ(notification_plan_for(giorno_intero, {}, 0, kLunedi - 30 * kMinuto, 60).livello, 0);
  EXPECT_EQ(notification_plan_for(giorno_intero, {}, 0, kLunedi - 30 * kMinuto, 0).livello, 3);
}

}  // namespace
}  // namespace qv::client::test
