// What each frame kind becomes in the store.

#include <gtest/gtest.h>

#include "importo/importo_di_prova.hpp"
#include "importo/stato.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;
using Kind = ImportScope::Kind;

// Callers index the rows from the oldest, so tests give their messages rising times. A failed read
// is recorded as a test failure and yields an empty list, which on its own would look like an
// empty conversation.
std::vector<store::StoredMessage> conversation(store::Store& s, int peer) {
  auto page = store::conversation_page(s, parsed(peer), std::nullopt, 1000, true);
  EXPECT_TRUE(page) << page.error().text();
  return page.value_or(std::vector<store::StoredMessage>{});
}

// An import without an identity is refused, so tests that care about other frames put one in
// front. Its address is the one the fixture's scope expects.
std::vector<Frame> with_identity(std::vector<Frame> frames) {
  frames.insert(frames.begin(), Frame(own_identity()));
  return frames;
}

// The state a message carries in the archive, and the one its row must have after the import.
struct Stato {
  std::string what;
  bool outgoing;
  std::string state;
  std::string stored;
};

// Only the device that was sending could finish the job, so an outgoing message in in_coda or
// in_invio is stored as non_inviato. The same in_coda on an incoming message stays, as does an
// outgoing state that is already settled.
TEST_F(ImportTest, OutgoingMessagesStillBeingSentBecomeUnsent) {
  const std::vector<Stato> cases{
      {"outgoing queued", true, "in_coda", "non_inviato"},
      {"outgoing sending", true, "in_invio", "non_inviato"},
      {"incoming queued", false, "in_coda", "in_coda"},
      {"outgoing delivered", true, "consegnato", "consegnato"},
  };
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each message gets its own uid, so none is dropped as a repeat, and a time one millisecond
    // later than the one before, so row i belongs to case i.
    Message m = message(1, cases[i].what, "s" + std::to_string(i), cases[i].outgoing);
    m.state = cases[i].state;
    m.at_ms += i;
    frames.push_back(Frame(m));
  }
  must_import(archive_of(with_identity(frames)));
  auto rows = conversation(s(), 1);
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(rows[i].state, cases[i].stored) << cases[i].what;
}

TEST_F(ImportTest, WhatAMessageFrameBecomes) {
  // A recognised system text wins over the rest of the frame: the row is stored as a system row
  // and as incoming although the frame says outgoing, and the unreadable speciale does not make it
  // fail.
  Message system_row = message(1, "ignorato", "r1", true);
  system_row.sistema = R"({"kind":"messaggio_non_aperto"})";
  system_row.speciale = "non si legge";
  // An unknown kind of system text is dropped and the body kept, so the frame becomes an ordinary
  // message.
  Message unknown_row = message(1, "resta un messaggio", "r2");
  unknown_row.sistema = R"({"kind":"sconosciuto"})";
  unknown_row.at_ms += 1;
  // With no body and no deletion mark there is nothing to show, so no row is made. The next frame
  // is just as empty but marked deleted, and is kept.
  Message empty = message(1, "", "r3");
  Message deleted_empty = message(1, "", "r4");
  deleted_empty.deleted = true;
  deleted_empty.at_ms += 2;
  Message severed = message(2, "di un reciso", "r5");
  // The severance has to be in the store before the import, since it is what makes the message
  // from peer 2 be passed over.
  ASSERT_TRUE(store::recisione_applica(s(), parsed(2), 1, 1, std::nullopt));
  const auto got = must_import(archive_of(with_identity({Frame(system_row), Frame(unknown_row), Frame(empty),
                                                         Frame(deleted_empty), Frame(severed)})));
  // The system row, the unknown kind read as a message and the deleted one are stored; the empty
  // one and the one from the severed peer are not.
  EXPECT_EQ(got.messaggi, 3u);
  auto rows = conversation(s(), 1);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].message.sistema.has_value());
  EXPECT_FALSE(rows[0].outgoing);
  EXPECT_EQ(rows[1].message.body, "resta un messaggio");
  EXPECT_FALSE(rows[1].message.sistema.has_value());
  EXPECT_TRUE(rows[2].message.deleted);
  EXPECT_TRUE(conversation(s(), 2).empty());
}

TEST_F(ImportTest, WhatAContactFrameBecomes) {
  ASSERT_TRUE(store::recisione_applica(s(), parsed(2), 1, 1, std::nullopt));
  // Severed on this device only: the archive knows nothing of it and offers a plain contact, which
  // must not bring the peer back.
  Contact severed_here = contact(2);
  // Severed and destroyed in the archive: no contact row is made, but the severance itself is
  // recorded, so the peer counts as severed here too.
  Contact destroyed = contact(3);
  destroyed.recisa_dal_ms = 1000;
  destroyed.recisa_distrutta = true;
  // Severed but not destroyed: the contact is stored, and stored as blocked although the frame's
  // own blocked flag is false.
  Contact severed_there = contact(4);
  severed_there.recisa_dal_ms = 1000;
  severed_there.blocked = false;
  severed_there.recisa_bloccata_prima = true;
  // A name of blanks is stored as no name, and the unreadable thumbnail does not fail the import.
  // The timer and the screenshot flag still arrive with the contact.
  Contact reserved_name = contact(5);
  reserved_name.nome_mostrato = "  ";
  reserved_name.scomparsa = 86400;
  reserved_name.niente_schermate_suo = true;
  reserved_name.foto_miniatura = "zz";
  const auto got = must_import(
      archive_of(with_identity({Frame(severed_here), Frame(destroyed), Frame(severed_there), Frame(reserved_name)})));
  // Contacts 4 and 5; the other two leave no contact row and are not counted.
  EXPECT_EQ(got.contatti, 2u);
  EXPECT_EQ(*store::get_contact(s(), parsed(2)), std::nullopt);
  EXPECT_EQ(*store::get_contact(s(), parsed(3)), std::nullopt);
  EXPECT_TRUE(*store::is_reciso(s(), parsed(3)));
  auto there = *store::get_contact(s(), parsed(4));
  ASSERT_TRUE(there);
  EXPECT_TRUE(there->blocked);
  EXPECT_TRUE(*store::is_reciso(s(), parsed(4)));
  auto named = *store::get_contact(s(), parsed(5));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->nome_mostrato, std::nullopt);
  EXPECT_EQ(*store::conversation_timer_get(s(), parsed(5)), 86400u);
  // The flag in the frame is the peer's and lands in the second field; the first, this device's
  // own, stays false.
  EXPECT_EQ(*store::niente_schermate_get(s(), parsed(5)), (store::NienteSchermate{false, true}));
}

// Whether a contact's name was cut comes with it; an archive written before the mark says nothing,
// and its name is read as the store reads a record of that age: as cut when it fills the display form.
TEST_F(ImportTest, ANewContactsNameKeepsWhetherItWasCut) {
  // Exactly forty characters, the length at which a name fills the display form. Changing the text
  // without keeping that length would change what the cases test.
  const std::string quaranta = "Bruno Bianchi della Valle di Sopra e Sot";
  // Cut where a blank followed its 39th character: the blank goes with the cleaning.
  const std::string con_lo_spazio = "Bruno Bianchi della Valle di Sopra e So ";
  // What the archive says of a name, then the name that must be stored and how the store must read
  // it. An absent tagliato stands for an archive written before the mark.
  struct Caso {
    const char* nome;
    std::string dato;
    std::optional<bool> tagliato;
    std::string tenuto;
    bool letto_tagliato;
  };
  // When the mark is present it decides against the length: forty characters marked whole read as
  // whole, and the five of Bruno marked cut read as cut. Only without it does the length count,
  // and then the name ending in a blank reads as cut although just 39 characters are kept.
  const std::vector<Caso> casi = {
      {"cut, as the archive says", quaranta, true, quaranta, true},
      {"whole at forty, as the archive says", quaranta, false, quaranta, false},
      {"cut, a short name as the archive says", "Bruno", true, "Bruno", true},
      {"an older archive's name filling the form", quaranta, std::nullopt, quaranta, true},
      {"an older archive's name cut before a blank", con_lo_spazio, std::nullopt, con_lo_spazio.substr(0, 39), true},
      {"an older archive's short name", "Bruno", std::nullopt, "Bruno", false},
  };
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < casi.size(); ++i) {
    // Numbering starts from 1 because address 0 is the account itself.
    Contact c = contact(static_cast<int>(i) + 1);
    c.nome_mostrato = casi[i].dato;
    c.nome_tagliato = casi[i].tagliato;
    frames.emplace_back(c);
  }
  must_import(archive_of(with_identity(std::move(frames))));
  for (std::size_t i = 0; i < casi.size(); ++i) {
    auto c = *store::get_contact(s(), parsed(static_cast<int>(i) + 1));
    ASSERT_TRUE(c) << casi[i].nome;
    EXPECT_EQ(c->nome_mostrato, casi[i].tenuto) << casi[i].nome;
    EXPECT_EQ(store::contact_name_cut(*c), casi[i].letto_tagliato) << casi[i].nome;
  }
}

// The frame differs from the stored contact in username, identity and whether the peer had
// written. Only the last is taken over, since the stored contact lacked it; a replaced identity
// would show as the keys of fill 9 instead of fill 1.
TEST_F(ImportTest, AKnownContactTakesOnlyWhatItLacks) {
  protocol::Contact stored;
  stored.address = parsed(1);
  stored.username = "tenuto";
  stored.identity = identity_of(1);
  ASSERT_TRUE(store::save_contact(s(), stored, 5));
  Contact frame = contact(1, 9);
  frame.username = "altro";
  frame.ricevuto = true;
  const auto got = must_import(archive_of(with_identity({Frame(frame)})), Kind::Merge);
  // Filling in a known contact is not counted as an imported one, even though its row changed.
  EXPECT_EQ(got.contatti, 0u);
  auto after = *store::get_contact(s(), parsed(1));
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->mi_aveva_scritto);
  EXPECT_EQ(after->username, "tenuto");
  EXPECT_EQ(after->identity, identity_of(1));
}

// Unlike an unreadable thumbnail, which is passed over, an identity that does not parse fails the
// whole import: a new contact cannot be stored without its keys.
TEST_F(ImportTest, ANewContactWithAnUnreadableIdentityFailsTheImport) {
  Contact bad = contact(1);
  bad.identity = "{";
  auto got = import(archive_of(with_identity({Frame(bad)})));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().codice(), client::Codice::backup);
}

Group group_frame(std::string id, std::string name) {
  Group g;
  g.id = std::move(id);
  g.name = std::move(name);
  g.epoch = 3;
  g.members = "[]";
  return g;
}

GroupMessage group_message(std::string group, std::string uid, bool outgoing) {
  GroupMessage m;
  m.group = std::move(group);
  m.outgoing = outgoing;
  m.sender = address(1);
  m.body = "nel gruppo";
  m.at_ms = 1'700'000'000'000;
  m.uid = std::move(uid);
  return m;
}

// Groups are stored as serialized text, so it is parsed back to let tests compare single fields.
// The group must already be in the store.
protocol::GroupInfo stored_group(store::Store& s, const std::string& id) {
  auto text = store::group_get(s, id);
  EXPECT_TRUE(text && *text);
  auto info = protocol::parse_group_info(ByteView(reinterpret_cast<const std::uint8_t*>((*text)->data()), (*text)->size()));
  EXPECT_TRUE(info);
  return info.value_or(protocol::GroupInfo{});
}

// The first group carries the exporting device's local record, the second has none. From that
// record the link token, the administrator flag and the count of rejoin requests belong to the
// other device's place in the group, so they must come out cleared.
TEST_F(ImportTest, ANewGroupIsBuiltWithTheExportingDevicesPlaceReset) {
  protocol::GroupInfo locali;
  // Differs from the frame's id on purpose: the stored group must have the frame's g1, not the id
  // inside the local record.
  locali.id = "ignorato";
  locali.name = "amici";
  locali.link_token = "gettone";
  locali.io_amministro = true;
  locali.rientro_chiesto_volte = 2;
  locali.sfrattato = true;
  const Bytes text = protocol::serialize_group_info(locali);
  Group with_locali = group_frame("g1", "amici");
  with_locali.locali = std::string(text.begin(), text.end());
  with_locali.scomparsa = 86400;
  Group bare = group_frame("g2", "colleghi");
  // Members that do not parse become an empty list and the group is still made, with its name from
  // the frame.
  bare.members = "non json";
  GroupMessage voted = group_message("g1", "v1", true);
  voted.sender = "qualcun altro";
  // One voter paired with a list of two numbers. It must give one vote entry, not two.
  voted.voti = fmt::format(R"([["{}",[1,2]]])", address(1));
  // Carries the same votes but no uid; it is still stored as a message of the group.
  GroupMessage unvoted = group_message("g1", "", false);
  unvoted.voti = voted.voti;
  const auto got = must_import(archive_of(with_identity({Frame(with_locali), Frame(bare), Frame(voted), Frame(unvoted)})));
  EXPECT_EQ(got.gruppi, 2u);
  EXPECT_EQ(got.messaggi_di_gruppo, 2u);
  const auto g1 = stored_group(s(), "g1");
  EXPECT_EQ(g1.id, "g1");
  EXPECT_EQ(g1.link_token, std::nullopt);
  EXPECT_FALSE(g1.io_amministro);
  EXPECT_EQ(g1.rientro_chiesto_volte, 0);
  EXPECT_FALSE(g1.da_riammettere);
  EXPECT_FALSE(g1.dal_collegamento);
  EXPECT_EQ(*store::group_timer_get(s(), "g1"), 86400u);
  const auto g2 = stored_group(s(), "g2");
  EXPECT_EQ(g2.name, "colleghi");
  EXPECT_TRUE(g2.members.empty());
  // Without a local record this device has no place in the group to start from, so the group is
  // marked as waiting to be let in again; the one that came with a record is not.
  EXPECT_TRUE(g2.da_riammettere);
  EXPECT_TRUE(g2.dal_collegamento);
  auto rows = store::group_message_rows_page<client::CodiceDelMessaggioDiGruppo>(s(), "g1", 10);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  // The frames set no state, so it follows from the direction: outgoing gives inviato, incoming
  // gives ricevuto.
  EXPECT_EQ((*rows)[0].row.state, "inviato");
  EXPECT_EQ((*rows)[1].row.state, "ricevuto");
  auto votes = store::group_votes_list(s(), "g1", "v1");
  ASSERT_TRUE(votes);
  EXPECT_EQ(votes->size(), 1u);
}

// The held group is called gruppo and takes the archive's name, but its timer stays at 60 against
// the archive's 86400. As with a known contact, the group is not counted as imported.
TEST_F(ImportTest, AGroupTheStoreHoldsTakesOnlyARealNameAndKeepsItsMessages) {
  protocol::GroupInfo held;
  held.id = "g1";
  held.name = "gruppo";
  const Bytes text = protocol::serialize_group_info(held);
  ASSERT_TRUE(store::group_put(s(), "g1", text, 1));
  ASSERT_TRUE(store::group_timer_put(s(), "g1", 60, 1));
  Group frame = group_frame("g1", "amici");
  frame.scomparsa = 86400;
  const auto first = must_import(archive_of(with_identity({Frame(frame), Frame(group_message("g1", "m1", false))})));
  EXPECT_EQ(first.gruppi, 0u);
  EXPECT_EQ(stored_group(s(), "g1").name, "amici");
  EXPECT_EQ(*store::group_timer_get(s(), "g1"), 60u);
  // The group's messages the store holds are passed over in every scope.
  const auto again = must_import(archive_of(with_identity({Frame(frame), Frame(group_message("g1", "m1", false))})));
  EXPECT_EQ(again.messaggi_di_gruppo, 0u);
}

// The setting held before the import, the text the archive carries and the setting expected after.
// In the stored form the generation comes first and the switch second.
struct Passa {
  std::string what;
  store::PassaDalServer stored;
  std::string archived;
  store::PassaDalServer after;
};

// At equal generations above zero, on wins from either side, but at generation zero the archive
// changes nothing. A generation too far ahead of the clock has no weight: in the archive it is
// ignored, in the store it yields even to generation 1.
TEST_F(ImportTest, TheRelaySettingIsAdoptedOnlyWhenNewer) {
  // Must equal the now_ms the fixture gives the import, since the limit on generations is measured
  // from it.
  const std::uint64_t now = 1'700'000'500'000;
  // 31'622'400'000 ms are 366 days and two more are added, which gives 1'731'795'700'000.
  const std::uint64_t far = now + 31'622'400'000 + 2 * 86'400'000;
  const std::vector<Passa> cases{
      {"same generation, archived on", {5, false}, R"({"accesa":true,"generazione":5})", {5, true}},
      {"same generation, archived off", {5, true}, R"({"accesa":false,"generazione":5})", {5, true}},
      {"both zero", {0, false}, R"({"accesa":true,"generazione":0})", {0, false}},
      {"archived too far ahead", {1, false}, fmt::format(R"({{"accesa":true,"generazione":{}}})", far), {1, false}},
      {"stored too far ahead", {far, false}, R"([true,1])", {1, true}},
      {"unreadable", {1, false}, "acceso", {1, false}},
  };
  for (const auto& c : cases) {
    // The cases share one store, so each writes its own starting value over what the case before
    // left.
    ASSERT_TRUE(store::set_passa_dal_server(s(), c.stored));
    Identity id = own_identity();
    id.passa_dal_server = c.archived;
    must_import(archive_of({Frame(id)}), Kind::MergeWithProfile);
    EXPECT_EQ(*store::get_passa_dal_server(s()), c.after) << c.what;
  }
}

// A sibling's history leaves the name unset, and a merge with the profile fills it in. The second
// merge, with Bruno, changes nothing because a name is now there.
TEST_F(ImportTest, OnlyAChosenArchiveBringsTheDisplayName) {
  Identity id = own_identity();
  id.mio_nome = "Anna";
  must_import(archive_of({Frame(id)}), Kind::SiblingHistory);
  EXPECT_EQ(store::load_profilo(s())->nome_mostrato, std::nullopt);
  must_import(archive_of({Frame(id)}), Kind::MergeWithProfile);
  EXPECT_EQ(store::load_profilo(s())->nome_mostrato, "Anna");
  id.mio_nome = "Bruno";
  must_import(archive_of({Frame(id)}), Kind::MergeWithProfile);
  EXPECT_EQ(store::load_profilo(s())->nome_mostrato, "Anna");
}

// What this device has of its own photo and first-contact state stays as it is: under an archive
// written before they were carried, under a chosen archive that brings others, and under a
// sibling's history that brings them to a device with none.
TEST_F(ImportTest, TheOwnPhotoAndFirstContactStateStayWhenTheDeviceHasItsOwnOrTheArchiveNone) {
  // The photo's shade, its visibility and the first-contact fill all differ from what the device
  // gets below, so taking over any of them would change the dump.
  Identity brings = own_identity();
  brings.mia_foto = to_hex(own_photo(11));
  brings.mia_foto_chi = "contatti";
  brings.primo_contatto = protocol::json::to_json(first_contact_state(0x33));
  struct Caso {
    std::string what;
    bool device_has_its_own;
    Identity frame;
    Kind scope;
  };
  const std::vector<Caso> casi{
      {"an archive without the fields", true, own_identity(), Kind::MergeWithProfile},
      {"an archive without the fields, a device with none", false, own_identity(), Kind::MergeWithProfile},
      {"a chosen archive with others", true, brings, Kind::MergeWithProfile},
      {"a sibling's history", false, brings, Kind::SiblingHistory},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.what);
    protocol::Profilo profilo;
    // Visible to nobody here and to contacts in the archive, so a replaced visibility would show
    // even if the photo stayed.
    if (c.device_has_its_own) profilo.foto_visibile_a = "nessuno";
    const Bytes mine = own_photo(5);
    ASSERT_TRUE(store::profilo_save(s(), profilo, c.device_has_its_own ? std::optional<ByteView>(mine) : std::nullopt,
                                    protocol::StatoMiaFoto{}));
    // Both branches are needed because the cases share one store: a device meant to have no
    // first-contact state must lose the one an earlier case saved.
    if (c.device_has_its_own) ASSERT_TRUE(client::save_primo_contatto(s(), first_contact_state()));
    else ASSERT_TRUE(store::meta_delete(s(), "primo-contatto"));
    const std::string before = dump();
    must_import(archive_of({Frame(c.frame)}), c.scope);
    // The archive holds nothing but the identity frame, so the whole store can be compared and not
    // just the photo and the first-contact state.
    EXPECT_EQ(dump(), before);
  }
}

}  // namespace
}  // namespace qv::esportazione
