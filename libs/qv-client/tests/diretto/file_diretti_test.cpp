/*
 * Checks the per-contact record of which devices serve direct files, the rule deciding from whom
 * such files are accepted, and the quota log of serves. The record tests write through one call
 * and look twice, once at the parsed map and once at the raw stored text, so the stored form is
 * pinned as well as its meaning. The acceptance test builds a client for each switch setting,
 * while the quota tests need no store: they pass a plain log and made-up times in milliseconds, so
 * nothing waits on a clock.
 */
#include "qv/client/diretto/file_diretti.hpp"

#include <gtest/gtest.h>

#include "../prova_client.hpp"
#include "qv/client/client.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/allegati/file_diretti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

// Ids differ in their last byte, so for the small numbers used here their text sorts as the
// numbers do.
Uuid dispositivo(std::uint8_t n) {
  Uuid u;
  u.bytes[15] = n;
  return u;
}

// Members are initialised in declaration order, and the contact is saved through engine(), which
// reads client; client must therefore stay declared first.
struct DispositiviDiretti : testing::Test {
  // A failed read also comes back as an empty map, so the EXPECT is what tells damage from
  // absence.
  RecordFileDiretti letto() {
    auto r = read_direct_file_record(*engine().store.lock(), bea.address);
    EXPECT_TRUE(r);
    return r.value_or(RecordFileDiretti{});
  }
  std::string grezzo() {
    auto raw = store::file_diretti_peer_get(*engine().store.lock(), bea.address);
    EXPECT_TRUE(raw);
    return raw && *raw ? std::string((*raw)->begin(), (*raw)->end()) : std::string("assente");
  }
  void segna(std::uint8_t n, std::uint8_t valore) {
    EXPECT_TRUE(mark_direct_file_device(*engine().store.lock(), bea.address, dispositivo(n), valore));
  }
  Engine& engine() { return test_engine(client); }

  Client client = apri(config_di_prova());
  protocol::Contact bea = contatto_salvato(engine(), "bea", 9, 1);
};

TEST_F(DispositiviDiretti, TheRecordKeepsTheAnnouncedValuesInTheOrderOfTheirIds) {
  EXPECT_TRUE(letto().empty());
  segna(2, 1);
  segna(1, 7);
  EXPECT_EQ(grezzo(), "{\"" + dispositivo(1).text() + "\":7,\"" + dispositivo(2).text() + "\":1}");
  // Zero takes the entry out of the record instead of storing a 0.
  segna(2, 0);
  EXPECT_EQ(letto(), (RecordFileDiretti{{dispositivo(1).text(), 7}}));
  auto ids = direct_file_ids_of_peer(*engine().store.lock(), bea.address);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, std::vector{dispositivo(1)});
}

TEST_F(DispositiviDiretti, AThirtyThirdDeviceIsNotTakenAndAnUnchangedValueWritesNothing) {
  for (std::uint8_t n = 1; n <= 32; ++n) segna(n, 1);
  const std::string pieno = grezzo();
  // Being full is no error: the call still returns success, and the raw text shows that nothing
  // changed.
  segna(33, 1);
  EXPECT_EQ(grezzo(), pieno);
  // A stored device may still change; clearing one frees a place.
  segna(32, 2);
  EXPECT_EQ(letto().at(dispositivo(32).text()), 2);
  segna(31, 0);
  segna(33, 1);
  EXPECT_EQ(letto().size(), 32U);
  EXPECT_TRUE(letto().contains(dispositivo(33).text()));
}

TEST_F(DispositiviDiretti, NamesThatAreNoDeviceAndZerosAreNotDevicesThatServe) {
  // Written straight to the store, because marking a device with 0 would remove it and could not
  // leave this entry behind.
  const std::string testo = "{\"" + dispositivo(1).text() + "\":0,\"" + dispositivo(2).text() + "\":1,\"altro\":3}";
  ASSERT_TRUE(store::file_diretti_peer_put(*engine().store.lock(), bea.address, as_bytes(testo)));
  auto ids = direct_file_ids_of_peer(*engine().store.lock(), bea.address);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, std::vector{dispositivo(2)});
  // A value past one byte, an array in place of an object, a negative value and text that is no
  // JSON: each makes the whole read fail.
  for (const char* guasto : {"{\"x\":256}", "[1]", "{\"x\":-1}", "non json"}) {
    SCOPED_TRACE(guasto);
    ASSERT_TRUE(store::file_diretti_peer_put(*engine().store.lock(), bea.address, as_bytes(guasto)));
    EXPECT_FALSE(read_direct_file_record(*engine().store.lock(), bea.address));
  }
}

TEST_F(DispositiviDiretti, WhatAPeerAnnouncesIsKeptAndADamagedRecordIsPassedOver) {
  record_direct_file_capability(*engine().store.lock(), bea.address, dispositivo(4), 1);
  EXPECT_EQ(letto(), (RecordFileDiretti{{dispositivo(4).text(), 1}}));
  ASSERT_TRUE(store::file_diretti_peer_put(*engine().store.lock(), bea.address, as_bytes("[")));
  record_direct_file_capability(*engine().store.lock(), bea.address, dispositivo(5), 1);
  EXPECT_EQ(grezzo(), "[");
}

TEST(FileDirettiAccettati, OnlyWithTheSwitchOnAndFromALiveContactThatIsNotUs) {
  auto config = config_di_prova();
  for (bool acceso : {false, true}) {
    SCOPED_TRACE(acceso);
    config.file_diretti_accesi = acceso;
    Client client = apri(config);
    Engine& engine = test_engine(client);
    auto bea = contatto_salvato(engine, "bea", 9, 1);
    auto cloe = contatto_salvato(engine, "cloe", 11, 1);
    cloe.blocked = true;
    // Saved a second time, since setting the flag on the local copy alone would not reach the
    // store.
    ASSERT_TRUE(store::put_contact(*engine.store.lock(), cloe, 0));
    const protocol::IdentityAddress sconosciuto{protocol::RealmId::public_realm(), dispositivo(77)};
    auto store = engine.store.lock();
    // The third argument is our own address and the fourth the sender's. The refusals below must
    // hold with the switch on too, where they can come from nothing but the sender being us,
    // blocked or unknown.
    EXPECT_EQ(accepts_direct_files_from(engine, *store, sconosciuto, bea.address), acceso);
    EXPECT_FALSE(accepts_direct_files_from(engine, *store, bea.address, bea.address));
    EXPECT_FALSE(accepts_direct_files_from(engine, *store, bea.address, cloe.address));
    EXPECT_FALSE(accepts_direct_files_from(engine, *store, bea.address, sconosciuto));
  }
}

TEST(ServitiDiRecente, AnAttachmentThriceInThreeDaysAndThirtyServesADayToOnePeer) {
  constexpr std::uint64_t giorno = 86'400'000;
  RegistroServiti r;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(serve_quota_admit(r, "bea", "a1", 1000 + i));
  EXPECT_FALSE(serve_quota_admit(r, "bea", "a1", 2000));
  EXPECT_TRUE(serve_quota_admit(r, "cloe", "a1", 2000));
  // The first serve ages out at three days, not a millisecond before.
  EXPECT_FALSE(serve_quota_admit(r, "bea", "a1", 1000 + 3 * giorno - 1));
  // The serves at 1001 and 1002 still count, and this one makes three. It passes because refused
  // attempts are not logged; the one at 2000 would otherwise still fill the quota.
  EXPECT_TRUE(serve_quota_admit(r, "bea", "a1", 1000 + 3 * giorno));

  RegistroServiti g;
  // Thirty different attachments, so the limit of three per attachment stays out of the way.
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(serve_quota_admit(g, "bea", "b" + std::to_string(i), 5000));
  EXPECT_FALSE(serve_quota_admit(g, "bea", "nuovo", 5000));
  EXPECT_TRUE(serve_quota_admit(g, "bea", "nuovo", 5000 + giorno));
  // The thirty no longer count towards the day but stay in the log, as the three-day rule still
  // needs them; 30 + 1 = 31.
  EXPECT_EQ(g.size(), 31U);
}

TEST(ServitiDiRecente, AFullLogLetsTheOldestGo) {
  RegistroServiti r;
  // Each entry has its own peer, so no quota is reached and the size of the log alone is tested.
  for (std::size_t i = 0; i < kMassimoServiti; ++i) r.push_back({"p" + std::to_string(i), "a", 10});
  ASSERT_TRUE(serve_quota_admit(r, "nuovo", "a", 20));
  EXPECT_EQ(r.size(), kMassimoServiti);
  EXPECT_EQ(r.front().peer, "p1");
  EXPECT_EQ(r.back().peer, "nuovo");
}

}  // namespace
}  // namespace qv::client::test
