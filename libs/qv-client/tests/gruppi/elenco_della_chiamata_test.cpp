// Who may be in a group's call, read from a group made here with bruno's devices in it: the
// reasons an empty roster gives, the accounts the address book and the device lists leave out,
// and the call signals that ask it.
#include "gruppi/elenco_della_chiamata.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "prova_operazioni.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::test {
namespace {

using gruppi::Standing;
using Elenco = std::map<std::string, std::vector<std::string>>;

// Adds to the group fixture the means to change one input of the roster at a time: bruno's
// contact, his device list or the group's record. The inherited constructors let a derived fixture
// put the store on a file.
struct ElencoDellaChiamata : OperazioniDiGruppo {
  using OperazioniDiGruppo::OperazioniDiGruppo;
  gruppi::GroupCallRoster roster(const std::string& group_id) {
    auto r = gruppi::group_call_roster(engine(), group_id);
    EXPECT_TRUE(r) << error_text(r.error());
    // EXPECT does not stop the test, so after an error the caller still gets an empty roster, and
    // its own comparisons run without touching a missing value.
    return r.value_or(gruppi::GroupCallRoster{});
  }
  std::string bruno_testo() const { return protocol::address_to_text(bruno.indirizzo); }
  std::string ada_testo() const { return protocol::address_to_text(ada.indirizzo); }
  std::string di_bruno(std::size_t i) const { return bruno.dispositivi[i].id.text(); }
  std::string mia_etichetta() { return (*gruppi::participant_state_open(engine()))->participant().identity().label; }
  // Starts from the plain contact every time, so changes from earlier calls do not pile up. A
  // failed ASSERT in this helper leaves only the helper, not the test that called it.
  void contatto_di_bruno(const std::function<void(protocol::Contact&)>& cambia) {
    bruno_in_rubrica();
    auto store = engine().store.lock();
    auto c = store::get_contact(*store, bruno.indirizzo).value().value();
    cambia(c);
    ASSERT_TRUE(store::put_contact(*store, c, 2));
  }
  // Reads the whole record, changes it and writes it back, so fields the callback does not touch
  // keep their values.
  void cambia_scheda(const std::string& group_id, const std::function<void(protocol::GroupInfo&)>& cambia) {
    auto record = scheda(group_id);
    cambia(record);
    salva_scheda(record);
  }
  // Bruno's list as this device last stored it, his device 1 revoked or not.
  void elenco_di_bruno(bool revocato) {
    std::vector<protocol::DeviceEntry> voci;
    for (const auto& d : bruno.dispositivi) voci.push_back({d.id, d.identita, "prova", 1000, std::nullopt, 0, 0});
    if (revocato) voci[1].revoked_at_ms = 1500;
    // Device 0 signs both forms of the list. Only device 1 is ever revoked, so the signer is
    // always a device that is still listed as valid.
    const auto elenco = protocol::sign_device_list(bruno.indirizzo, 2, std::move(voci), 2000, bruno.dispositivi[0].firma);
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_device_list(*store, bruno.indirizzo, as_bytes(protocol::signed_device_list_to_json(elenco))));
  }
};

TEST_F(ElencoDellaChiamata, AnEmptyRosterSaysWhy) {
  // The expected roster for a group that gives no call: no labels, no devices, not active. Only
  // the standing tells one reason from another.
  const auto vuoto = [](std::string id, Standing standing) {
    return gruppi::GroupCallRoster{std::move(id), {}, {}, false, standing};
  };
  // No group with this id was ever made here, so there is not even a record to read.
  EXPECT_EQ(roster("abcd"), vuoto("abcd", Standing::unknown));

  struct Caso {
    std::string nome;
    std::function<void(protocol::GroupInfo&)> cambia;
    Standing standing;
  };
  // The pairs of flags show which one wins: sfrattato alone gives outside, but together with
  // uscito_altrove it gives left. Our own label among uscenti also gives left, while the first
  // three cases are inactive with no standing to report.
  const std::vector<Caso> casi = {
      {"un invito", [](auto& g) { g.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001"; },
       Standing::none},
      {"da riammettere", [](auto& g) { g.da_riammettere = true; }, Standing::none},
      {"rientro da confermare", [](auto& g) { g.rientro_da_confermare = true; }, Standing::none},
      {"tolto e uscito altrove", [](auto& g) { g.sfrattato = g.uscito_altrove = true; }, Standing::left},
      {"tolto", [](auto& g) { g.sfrattato = true; }, Standing::outside},
      {"in uscita da qui", [this](auto& g) { g.uscenti.push_back(mia_etichetta()); }, Standing::left},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    const auto group_id = gruppo_nuovo();
    // With bruno in the group the roster would otherwise be full, so its emptiness can come only
    // from the changed record.
    entra_bruno(group_id, {0});
    cambia_scheda(group_id, caso.cambia);
    EXPECT_EQ(roster(group_id), vuoto(group_id, caso.standing));
  }

  // A record the MLS storage knows nothing of.
  auto record = scheda(gruppo_nuovo());
  // A valid record is stored under an id for which no MLS group was made. The row is found but the
  // tree behind it is not, and the answer is unknown, as for an id with no record.
  record.id = "ab01";
  {
    // The lock is held only inside this block, so it is released before roster asks the engine for
    // the same store.
    auto store = engine().store.lock();
    ASSERT_TRUE(store::group_put(*store, record.id, serialize_group_info(record), 1));
  }
  EXPECT_EQ(roster("ab01"), vuoto("ab01", Standing::unknown));
}

TEST_F(ElencoDellaChiamata, EachAccountOnceWithItsDevicesAndItsLabelOnce) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0, 1});
  std::vector<std::string> suoi = {di_bruno(0), di_bruno(1)};
  // The ids are compared as ordered lists, and their text order need not follow the order of
  // bruno's devices.
  std::sort(suoi.begin(), suoi.end());
  const auto r = roster(group_id);
  EXPECT_TRUE(r.active);
  EXPECT_EQ(r.standing, Standing::none);
  // Two leaves carry the label "bruno", yet it appears once. Labels are merged for each account,
  // while the next check shows that both devices are kept.
  EXPECT_EQ(r.labels_by_account, (Elenco{{bruno_testo(), {"bruno"}}, {ada_testo(), {mia_etichetta()}}}));
  // Our account lists only ada's device 1, the one this engine runs as, because no other device of
  // hers is in the group.
  EXPECT_EQ(r.devices_by_account, (Elenco{{bruno_testo(), suoi}, {ada_testo(), {ada.dispositivi[1].id.text()}}}));
}

TEST_F(ElencoDellaChiamata, TheAddressBookAndTheDeviceListsLeaveSomeOut) {
  // dispositivi holds indexes into bruno's devices, turned into id texts only when the case is
  // checked.
  struct Caso {
    std::string nome;
    std::function<void(const std::string&)> prepara;
    std::optional<std::vector<std::string>> etichette;  // bruno's; none when he is left out
    std::vector<std::size_t> dispositivi;
  };
  // A contact with no choice about calls counts as one that accepts them; only an explicit false
  // leaves bruno out. Refusal, blocking, leaving and severing drop the whole account, whereas a
  // revoked or unconfirmed device drops just itself and device 0 stays.
  const std::vector<Caso> casi = {
      {"in rubrica senza scelta", [this](const std::string&) { contatto_di_bruno([](auto&) {}); },
       std::vector<std::string>{"bruno"}, {0, 1}},
      {"chiamate accettate", [this](const std::string&) { contatto_di_bruno([](auto& c) { c.chiamate = true; }); },
       std::vector<std::string>{"bruno"}, {0, 1}},
      {"chiamate rifiutate", [this](const std::string&) { contatto_di_bruno([](auto& c) { c.chiamate = false; }); },
       std::nullopt, {}},
      {"bloccato", [this](const std::string&) { contatto_di_bruno([](auto& c) { c.blocked = true; }); }, std::nullopt,
       {}},
      {"un dispositivo revocato", [this](const std::string&) { elenco_di_bruno(true); },
       std::vector<std::string>{"bruno"}, {0}},
      {"un dispositivo non confermato",
       [this](const std::string& id) { cambia_scheda(id, [this](auto& g) { g.non_confermate = {bruno.dispositivi[1].id}; }); },
       std::vector<std::string>{"bruno"}, {0}},
      {"in uscita", [this](const std::string& id) { cambia_scheda(id, [](auto& g) { g.uscenti = {"bruno"}; }); },
       std::nullopt, {}},
      // Last: a severing is not undone here.
      {"reciso",
       [this](const std::string&) {
         ASSERT_TRUE(store::recisione_applica_tx(*engine().store.lock(), bruno.indirizzo, orologio->ms, orologio->ms));
       },
       std::nullopt, {}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    // Each case from bruno as a plain contact whose devices are all listed.
    bruno_in_rubrica();
    // Without this the revocation stored by one case would last into the next, and the unconfirmed
    // device would seem to be left out for its own reason when the old list was already excluding
    // it.
    elenco_di_bruno(false);
    const auto group_id = gruppo_nuovo();
    entra_bruno(group_id, {0, 1});
    caso.prepara(group_id);
    const auto r = roster(group_id);
    // Leaving bruno out does not end the call for us: the roster stays active in every case.
    EXPECT_TRUE(r.active);
    const auto etichette = r.labels_by_account.find(bruno_testo());
    const auto dispositivi = r.devices_by_account.find(bruno_testo());
    // An account left out must be missing from both maps. A key with an empty list would not pass.
    if (!caso.etichette) {
      EXPECT_EQ(etichette, r.labels_by_account.end());
      EXPECT_EQ(dispositivi, r.devices_by_account.end());
      continue;
    }
    ASSERT_NE(etichette, r.labels_by_account.end());
    EXPECT_EQ(etichette->second, *caso.etichette);
    std::vector<std::string> attesi;
    for (auto i : caso.dispositivi) attesi.push_back(di_bruno(i));
    std::sort(attesi.begin(), attesi.end());
    ASSERT_NE(dispositivi, r.devices_by_account.end());
    EXPECT_EQ(dispositivi->second, attesi);
    // Our own account is there whatever bruno's standing.
    EXPECT_EQ(r.devices_by_account.at(ada_testo()), std::vector<std::string>{ada.dispositivi[1].id.text()});
  }
}

TEST_F(ElencoDellaChiamata, ACallSignalCountsOnlyFromADeviceTheRosterLists) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  auto membri = gruppi::group_members_of_this_device();
  // One guard serves all the questions below, since these calls are given the open store as an
  // argument.
  auto store = engine().store.lock();
  const auto chiede = [&](std::string_view id, const Uuid& device) {
    return membri->group_call_membership(*store, id, bruno.indirizzo, device).value();
  };
  EXPECT_TRUE(chiede(group_id, bruno.dispositivi[0].id));
  // Device 1 belongs to the same account but never entered the group. Membership is decided by
  // device, so bruno's address alone is not enough.
  EXPECT_FALSE(chiede(group_id, bruno.dispositivi[1].id));
  EXPECT_FALSE(chiede("abcd", bruno.dispositivi[0].id));
  auto trovato = membri->member_by_label(*store, group_id, "bruno");
  ASSERT_TRUE(trovato && *trovato);
  EXPECT_EQ((*trovato)->address, bruno.indirizzo);
  // A label nobody has is a successful answer holding nothing, not an error; value() would throw
  // on an error.
  EXPECT_EQ(membri->member_by_label(*store, group_id, "nessuno").value(), std::nullopt);
}

// Holds the folder in a base class of its own, so that it can be built before the fixture that
// needs its path.
struct CartellaDelRoster {
  test::TemporaryFolder cartella;
};

// The client's store on a file that another process opens too.
struct ElencoDellaChiamataSulFile : CartellaDelRoster, ElencoDellaChiamata {
  // Bases are built in the order they are listed, so the folder exists when its path is passed on
  // here. They are destroyed in reverse, so the fixture is gone before the folder is. Swapping the
  // two bases would use cartella before it is constructed.
  ElencoDellaChiamataSulFile() : ElencoDellaChiamata(cartella.path / "m.db") {}
};

// Another process holds the file's write lock and has changed the group in it: the roster
// neither waits for it nor sees the change before it is committed, and sees it after.
TEST_F(ElencoDellaChiamataSulFile, TheStandingIsReadWhileAnotherProcessWrites) {
  struct Caso {
    std::string nome;
    std::function<void(protocol::GroupInfo&)> cambia;
    Standing standing;
  };
  // Each change would make the group inactive once visible, so a roster that is still active shows
  // that the old record was read.
  const std::vector<Caso> casi = {
      {"tolto", [](auto& g) { g.sfrattato = true; }, Standing::outside},
      {"tolto e uscito altrove", [](auto& g) { g.sfrattato = g.uscito_altrove = true; }, Standing::left},
      {"in uscita da qui", [this](auto& g) { g.uscenti.push_back(mia_etichetta()); }, Standing::left},
  };
  // A second connection to the same file, opened with the same key, plays the part of the other
  // process.
  auto altro = store::store_open((cartella.path / "m.db").string(), chiave_di_prova()).value();
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    // Making the group and letting bruno in write through the engine's own connection, so they
    // come before the other one takes the write lock.
    const auto group_id = gruppo_nuovo();
    entra_bruno(group_id, {0});
    auto record = scheda(group_id);
    caso.cambia(record);
    // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write, so the lock
    // is certainly held when the roster is read.
    ASSERT_TRUE(altro.connection().exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(store::group_put(altro, group_id, serialize_group_info(record), 2));
    // Read while the transaction is open: the roster must need no write lock of its own, and it
    // must still find the record as last committed.
    const auto prima = roster(group_id);
    EXPECT_TRUE(prima.active);
    EXPECT_EQ(prima.standing, Standing::none);
    // Publishes the change and frees the write lock, which the next case needs to make its group.
    ASSERT_TRUE(altro.connection().exec("COMMIT"));
    // The same call now gives the new standing, so the answer cannot come from a copy kept since
    // the first read.
    const auto dopo = roster(group_id);
    EXPECT_FALSE(dopo.active);
    EXPECT_EQ(dopo.standing, caso.standing);
  }
}

}  // namespace
}  // namespace qv::client::test
