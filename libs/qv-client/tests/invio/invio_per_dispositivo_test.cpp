/*
 * Checks how one message is sealed separately for each device of a contact, and what is stored
 * along with each seal. A new session sends its initial message along and remembers when it did,
 * which later decides whether the next message repairs the session. Until a device answers, the
 * bodies sent to it are kept in a bounded list so that they can be sent again. Sealing moves the
 * session's ratchet, and the tests compare send_count and the outbox before and after to see that
 * the session and the writes beside it are stored or taken back together.
 */
#include "invio/per_dispositivo.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "prova_invio.hpp"
#include "ricezione/passo.hpp"
#include "invio/righe.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/client/invio.hpp"
#include "invio/stato_dell_area.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/account/scarto.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/outbox.hpp"

namespace qv::client::test {
namespace {

using Iniziali = InvioColServizio;

TEST_F(Iniziali, AnOpeningSessionCarriesItsInitialMessageAndTheMarkIsStoredBigEndian) {
  auto& p = pari("bea", 2);
  std::vector<Uuid> devices{p.dispositivi[0].party.device, p.dispositivi[1].party.device};
  std::map<Uuid, protocol::InitialMessage> initial;
  // Eight different bytes, so the stored order can be read off: a big-endian mark starts with 1,
  // the highest byte, and a little-endian one would start with 8.
  const std::uint64_t now = 0x0102030405060708ULL;
  ASSERT_TRUE(prepare_initial_messages(engine(), p.indirizzo(), devices, initial, now));
  EXPECT_EQ(initial.size(), 2U);
  auto st = engine().store.lock();
  for (const auto& d : devices) {
    EXPECT_EQ(*store::handshake_mandato_at(*st, p.indirizzo(), d.text()), now);
    const auto raw = *store::meta_get(*st, store::handshake_mandato_key(*st, p.indirizzo(), d.text()));
    ASSERT_TRUE(raw);
    EXPECT_EQ(Bytes(raw->begin(), raw->end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // The same moment is kept twice, under its own key in the store and inside the session, and
    // the two must agree.
    auto session = *load_live_session(*st, p.indirizzo(), d);
    EXPECT_EQ(session->iniziale_mandato_ms, now);
  }
}

TEST_F(Iniziali, TheNextMessageRepairsWhileItStillCarriesTheInitialRecord) {
  auto& p = pari("bea", 1);
  const Uuid d = p.dispositivi[0].party.device;
  const std::uint64_t ora = orologio->unix_ms();
  const auto aperta = **load_live_session(*engine().store.lock(), p.indirizzo(), d);
  struct Caso {
    const char* nome;
    std::uint32_t mandati;
    std::uint64_t iniziale_mandato_ms;
    bool con_iniziale;
    bool ripara;
  };
  // With an initial record, the next message repairs while fewer than 8 have been sent, or once
  // the mark is a full hour old. At 8 sent, an age of 3,599,999 ms says no and 3,600,000 says yes.
  // A mark 5 seconds ahead must count as recent: the times are unsigned, and a plain subtraction
  // would wrap to a huge age and say yes. Without the record the answer is no, even with nothing
  // sent.
  const std::vector<Caso> casi = {
      {"first messages", 7, ora, true, true},
      {"eighth within the hour", 8, ora - 3'599'999, true, false},
      {"after the hour", 8, ora - 3'600'000, true, true},
      {"mark in the future", 9, ora + 5000, true, false},
      {"no initial record", 0, 0, false, false},
  };
  for (const auto& c : casi) {
    // Each case starts from a fresh copy of the opened session, so a record removed or a count set
    // in one case does not leak into the next.
    auto s = aperta;
    s.ratchet.send_count = c.mandati;
    s.iniziale_mandato_ms = c.iniziale_mandato_ms;
    if (!c.con_iniziale) s.iniziale.reset();
    ASSERT_TRUE(save_live_session(*engine().store.lock(), p.indirizzo(), d, s, ora, ChiaviKem::cambiate));
    EXPECT_EQ(next_message_repairs(engine(), p.indirizzo(), d), c.ripara) << c.nome;
  }
  // No session: the next message opens one. One that does not rebuild cannot say so.
  EXPECT_TRUE(next_message_repairs(engine(), p.indirizzo(), Uuid::random()));
  const std::string guasta = "{}";
  // This overwrites the good session of the same device, so it has to come after the cases that
  // read it.
  ASSERT_TRUE(store::session_put(*engine().store.lock(), p.indirizzo(), d, as_bytes(guasta), static_cast<std::int64_t>(ora)));
  EXPECT_FALSE(next_message_repairs(engine(), p.indirizzo(), d));
}

using CopieTenute = InvioColServizio;

TEST_F(CopieTenute, AnUnconfirmedDeviceKeepsItsLast64CopiesUntilItAnswers) {
  const Uuid device = Uuid::random();
  const protocol::MessageBody body{protocol::MessageBody::Typing{true}};
  // The uids run from u0 to u64, one more than the limit of 64, so exactly the oldest, u0, drops
  // out.
  for (int i = 0; i < 65; ++i) keep_unconfirmed_copy(engine(), device, true, "u" + std::to_string(i), body);
  {
    auto copies = stato_di(engine().invio).kept_copies.lock();
    ASSERT_EQ((*copies)[device].size(), 64U);
    EXPECT_EQ((*copies)[device].front().uid, "u1");
    EXPECT_EQ((*copies)[device].back().uid, "u64");
  }
  // False means that the device is no longer unconfirmed. Its whole list goes, and u65 is not kept
  // either.
  keep_unconfirmed_copy(engine(), device, false, "u65", body);
  EXPECT_FALSE(stato_di(engine().invio).kept_copies.lock()->contains(device));
}

// Read receipts of bursts, some 200 KB of text each and one of 700 KB: after each is kept, the uids
// the device still holds, oldest first.
TEST_F(CopieTenute, ADeviceKeepsNoMoreThanHalfAMebibyteOfCopiesButAlwaysTheNewest) {
  const Uuid device = Uuid::random();
  const auto ricevuta = [](std::size_t righe) {
    return protocol::MessageBody{protocol::MessageBody::Receipt{std::vector<std::string>(righe, fresh_uuid_text())}};
  };
  struct Passo {
    std::string uid;
    std::size_t righe;
    std::vector<std::string> tenute;
  };
  // A uid takes about 39 bytes in a receipt, so 5,000 make some 195 KB against a limit of 524,288
  // bytes. Two such copies fit, and "c" would bring them to about 585 KB, so "a" goes. "enorme" is
  // over the limit alone: it pushes out the rest and stays because it is the newest. "piccola"
  // then makes it an older copy, and it goes.
  const std::vector<Passo> sequenza = {
      {"a", 5'000, {"a"}},
      {"b", 5'000, {"a", "b"}},
      {"c", 5'000, {"b", "c"}},
      {"enorme", 18'000, {"enorme"}},
      {"piccola", 1, {"piccola"}},
      {"d", 5'000, {"piccola", "d"}},
  };
  for (const auto& passo : sequenza) {
    keep_unconfirmed_copy(engine(), device, true, passo.uid, ricevuta(passo.righe));
    // The guard ends with each round, so the list is free again when the next copy is kept.
    auto copies = stato_di(engine().invio).kept_copies.lock();
    std::vector<std::string> tenute;
    for (const auto& copia : copies->at(device)) tenute.push_back(copia.uid);
    EXPECT_EQ(tenute, passo.tenute) << passo.uid;
  }
}

// What is taken out to be sent again is each body as it was kept, in the order it was kept.
TEST_F(CopieTenute, TheCopiesTakenOutAreTheBodiesThatWereKept) {
  const Uuid device = Uuid::random();
  // The text has a letter outside ASCII and a reply, so a copy that lost either on its way through
  // the list would not compare equal.
  protocol::MessageBody::Text testo;
  testo.text = "a presto, è tardi";
  testo.reply_to = "u0";
  const std::vector<protocol::MessageBody> corpi = {
      protocol::MessageBody{protocol::MessageBody::Receipt{{"r1", "r2", "r3"}}},
      protocol::MessageBody{testo},
      protocol::MessageBody{protocol::MessageBody::Typing{false}},
  };
  for (std::size_t i = 0; i < corpi.size(); ++i) {
    keep_unconfirmed_copy(engine(), device, true, "u" + std::to_string(i), corpi[i]);
  }
  const auto presi = engine().invio.take_kept_copies(device);
  ASSERT_EQ(presi.size(), corpi.size());
  for (std::size_t i = 0; i < corpi.size(); ++i) {
    EXPECT_EQ(presi[i].first, "u" + std::to_string(i));
    EXPECT_EQ(presi[i].second, corpi[i]) << i;
  }
  // Taking the copies empties the list, so a second call cannot send them again.
  EXPECT_TRUE(engine().invio.take_kept_copies(device).empty());
}

TEST_F(CopieTenute, SealingForADeviceWithoutASessionChangesNothing) {
  auto& p = pari("bea", 1);
  const protocol::MessageBody body{protocol::MessageBody::Typing{true}};
  // A device without a session is not an error: the outer result succeeds and the optional inside
  // it is empty. Callers have to test both before they use the envelope.
  auto none = seal_for_device(engine(), p.indirizzo(), Uuid::random(), body, "u", std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto sealed = seal_for_device(engine(), p.indirizzo(), p.dispositivi[0].party.device, body, "u", std::nullopt);
  ASSERT_TRUE(sealed && *sealed);
  // The session still opens: the copy is kept for the device.
  EXPECT_EQ(stato_di(engine().invio).kept_copies.lock()->at(p.dispositivi[0].party.device).size(), 1U);
}

// What commits with the seal stands or falls with it: refused, the session has not moved and no
// copy is kept; taken, its write and the moved session are stored together.
TEST_F(CopieTenute, WhatCommitsWithTheSealStandsOrFallsWithIt) {
  auto& p = pari("bea", 1);
  const Uuid device = p.dispositivi[0].party.device;
  const protocol::MessageBody body{protocol::MessageBody::Typing{true}};
  const auto sent_so_far = [&] {
    auto session = load_live_session(*engine().store.lock(), p.indirizzo(), device);
    EXPECT_TRUE(session && *session);
    // ASSERT macros return nothing and so cannot be used in a lambda that returns a value. This
    // check keeps a missing session from being dereferenced after the EXPECT has reported it.
    return session && *session ? (*session)->ratchet.send_count : 0U;
  };
  const auto outbox_size = [&] { return store::outbox_list(*engine().store.lock())->size(); };
  const auto before = sent_so_far();
  // The row is inserted first and the refusal comes after it, so an empty outbox afterwards proves
  // that a write already made was undone, and not that none was tried.
  const InsiemeAlSigillo refuse = [](store::Store& s, const protocol::Envelope&) -> std::expected<void, ClientError> {
    if (!store::outbox_insert(s, as_bytes(std::string("{}")), 1)) return std::unexpected(errore<Codice::rete>("prova"));
    return std::unexpected(errore<Codice::rete>("rifiutato"));
  };
  EXPECT_FALSE(seal_for_device(engine(), p.indirizzo(), device, body, "u1", std::nullopt, refuse));
  EXPECT_EQ(sent_so_far(), before);
  EXPECT_EQ(outbox_size(), 0U);
  EXPECT_FALSE(stato_di(engine().invio).kept_copies.lock()->contains(device));

  const InsiemeAlSigillo take = [](store::Store& s, const protocol::Envelope&) -> std::expected<void, ClientError> {
    if (!store::outbox_insert(s, as_bytes(std::string("{}")), 1)) return std::unexpected(errore<Codice::rete>("prova"));
    return {};
  };
  auto taken = seal_for_device(engine(), p.indirizzo(), device, body, "u2", std::nullopt, take);
  ASSERT_TRUE(taken && *taken);
  // One step for two attempts: the refused seal has not used up a place in the ratchet.
  EXPECT_EQ(sent_so_far(), before + 1);
  EXPECT_EQ(outbox_size(), 1U);
}

// The devices of one send are sealed in one transaction: a device whose write beside the seal
// fails is taken back alone, the devices around it stand, and the seals stop where asked.
TEST_F(CopieTenute, OneDevicesFailureInASharedSealTakesBackOnlyThatDevice) {
  auto& p = pari("bea", 3);
  std::vector<Uuid> devices;
  for (const auto& d : p.dispositivi) devices.push_back(d.party.device);
  const protocol::MessageBody body{protocol::MessageBody::Typing{true}};
  const auto sent_so_far = [&](const Uuid& device) {
    auto session = load_live_session(*engine().store.lock(), p.indirizzo(), device);
    EXPECT_TRUE(session && *session);
    return session && *session ? (*session)->ratchet.send_count : 0U;
  };
  std::vector<std::uint32_t> before;
  for (const auto& d : devices) before.push_back(sent_so_far(d));
  const auto outbox_size = [&] { return store::outbox_list(*engine().store.lock())->size(); };
  struct Caso {
    const char* nome;
    bool ferma;
    std::size_t tentati;
    std::vector<bool> fatti;
  };
  // The device at index 1 is the one refused. Without a stop all three are tried, giving yes, no,
  // yes. With a stop the work ends after that failure, so there are two results and the third
  // device has none, while the first device's seal still stands.
  for (const auto& c : {Caso{"tutti tentati", false, 3, {true, false, true}}, Caso{"fermati", true, 2, {true, false}}}) {
    const auto outbox_before = outbox_size();
    AccantoAiSigilli accanto;
    // The outbox row is written before index 1 is refused, so that device has something to take
    // back: its row must vanish while those of its neighbours stay.
    accanto.insieme = [](std::size_t i, store::Store& s, const protocol::Envelope&) -> std::expected<void, ClientError> {
      if (!store::outbox_insert(s, as_bytes(std::string("{}")), 1)) return std::unexpected(errore<Codice::rete>("prova"));
      if (i == 1) return std::unexpected(errore<Codice::rete>("rifiutato"));
      return {};
    };
    if (c.ferma) accanto.ferma = [](std::size_t, const ClientError&) { return true; };
    auto sealed = corri(encrypt_for_devices(engine(), p.indirizzo(), devices, body, "u", std::nullopt, accanto, nullptr));
    // The loop below indexes the results up to this number, so a wrong size has to end the test
    // here.
    ASSERT_EQ(sealed.per_dispositivo.size(), c.tentati) << c.nome;
    std::size_t made = 0;
    for (std::size_t i = 0; i < c.tentati; ++i) {
      EXPECT_EQ(sealed.per_dispositivo[i].has_value(), c.fatti[i]) << c.nome << " " << i;
      // The expected counts carry over from one case to the next. After both, the first device has
      // moved by two, the second by none and the third by one, from the case that did not stop.
      if (c.fatti[i]) ++before[i];
      made += c.fatti[i] ? 1 : 0;
    }
    for (std::size_t i = 0; i < devices.size(); ++i) EXPECT_EQ(sent_so_far(devices[i]), before[i]) << c.nome << " " << i;
    // Two rows are added in the first case and one in the second, as many as the seals that were
    // made.
    EXPECT_EQ(outbox_size(), outbox_before + made) << c.nome;
  }
}

// The kinds the user chose to show travel in the profile of every sealed copy.
TEST_F(CopieTenute, TheProfileCarriesTheDeviceKindsShownToContacts) {
  auto& p = pari("bea", 1);
  {
    // Both settings are written before the session connects and the message is sealed, and the
    // block lets go of the store for those steps.
    auto store = engine().store.lock();
    ASSERT_TRUE(store::meta_put(*store, "mostra_tipi_ai_contatti_v1", Bytes{1}));
    ASSERT_TRUE(store::questo_dispositivo_put(*store, {"mac", "m"}));
  }
  connetti();
  ASSERT_TRUE(scrivi(p, "ciao"));
  ASSERT_TRUE(aspetta([&] {
    // Deliveries are collected again at each poll, since the send may reach the service after the
    // first look.
    raccogli_consegne(p);
    return !p.aperti.empty();
  }));
  ASSERT_TRUE(p.aperti.front().profilo);
  EXPECT_EQ(p.aperti.front().profilo->tipi_dispositivi, std::vector<std::string>{"mac"});
}

}  // namespace
}  // namespace qv::client::test
