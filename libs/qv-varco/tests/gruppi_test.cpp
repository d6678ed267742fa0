// The group list entry of a local group, the people behind its members, and the lookup by id
// text.

#include <gtest/gtest.h>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/varco/gruppi.hpp"

namespace qv::varco {
namespace {

using protocol::GroupInfo;
using protocol::MemberRef;
using Elenco = std::expected<std::vector<GroupInfo>, client::ClientError>;

// A group with only its id set; each test fills in the members it depends on and leaves the rest
// at their defaults.
GroupInfo gruppo(std::string id) {
  GroupInfo g;
  g.id = std::move(id);
  return g;
}

TEST(GroupById, IdBoundsCaseAndBothRefusals) {
  // The id of 128 characters sits at the upper limit and must be found. The repeated "ab12" shows
  // that two entries with one id still give a group and not a refusal.
  const Elenco elenco = std::vector<GroupInfo>{gruppo(std::string(128, 'a')), gruppo("ab12"), gruppo("ab12")};
  EXPECT_EQ(group_by_id(elenco, std::string(128, 'a'))->id, std::string(128, 'a'));
  EXPECT_EQ(group_by_id(elenco, "ab12")->id, "ab12");
  const auto non_valido = guaio_from_text("l'identificatore del gruppo non e' valido");
  // In turn: empty, one character over the limit, a space, a letter beyond f, and a character that
  // is not ASCII. All get the same refusal as a malformed id, not the one for an unknown group.
  for (const auto& id : std::vector<std::string>{"", std::string(129, 'a'), "ab 12", "abg1", "\xc3\xa9"}) {
    EXPECT_EQ(group_by_id(elenco, id).error(), non_valido) << id;
  }
  // Upper-case digits are well formed but find no group stored in lower case.
  const auto sconosciuto = group_by_id(elenco, "AB12");
  // Fatal, because error() may not be read from a result that holds a group.
  ASSERT_FALSE(sconosciuto);
  EXPECT_EQ(sconosciuto.error().code, "gruppo_sconosciuto");
  const Elenco guasto = std::unexpected(client::errore<client::Codice::link_non_valido>());
  // With a well-formed id the failure of the list itself comes through unchanged.
  EXPECT_EQ(group_by_id(guasto, "ab12").error().code, "link_non_valido");
  // The id is checked before the list: a bad id over a failed list reports the id.
  EXPECT_EQ(group_by_id(guasto, "").error(), non_valido);
}

// A member whose account number decides which person it belongs to and whose device number tells
// that person's devices apart. The label plays no part in identity, so members with different
// labels can still be one person.
MemberRef membro(std::uint8_t account, std::uint8_t device, std::string label,
                 protocol::MemberRole ruolo = protocol::MemberRole::Device) {
  MemberRef m;
  m.address.aci.bytes[15] = account;
  m.device.bytes[15] = device;
  m.label = std::move(label);
  m.role = ruolo;
  return m;
}

TEST(GroupView, MembersFoldedIntoPeople) {
  auto g = gruppo("ab");
  // Two zero-width spaces: the name is not empty, but nothing of it can be seen, so both name
  // fields of the view must come out unset.
  g.name = "\u200b\u200b";
  g.io_amministro = true;
  // Seven members make six people. The two devices of account 2 become one entry, while the
  // archive of account 1 stays apart from the device of the same account.
  g.members = {membro(1, 1, "io"), membro(2, 2, "bea"), membro(2, 3, "bea"),
               membro(3, 4, "sconosciuto.abcdef"), membro(4, 5, "sconosciuto.abcde"),
               membro(1, 6, "archivio", protocol::MemberRole::Archive), membro(5, 7, "sconosciuto.fedcba")};
  // Set on the second device only; the person must show it although the first device has no
  // display name.
  g.members[2].display = "Bea";
  // A name longer than its display form is shown cut and marked.
  g.members[3].display = "Cleopatra Filopatore Tolomeo di Alessandria";
  // As is one her device already cut, which fills the form.
  g.members[6].display = "Cleopatra Filopatore Tolomeo di Alessand";
  // An index into members, not an account number: 0 is "io".
  g.mia_foglia = 0;
  // Account 9 is not among the members, so the request is reported while the person who invites
  // stays unknown.
  g.richiesta_da = protocol::address_to_text(membro(9, 9, "").address);
  const auto v = group_view(g);
  EXPECT_EQ(v.name, std::nullopt);
  EXPECT_EQ(v.nome_intero, std::nullopt);
  EXPECT_EQ(v.persone, 6u);
  ASSERT_EQ(v.membri.size(), 6u);
  EXPECT_EQ(v.membri[0], (MembroView{"io", std::nullopt, std::nullopt, false, true, false, false, 1}));
  // The label comes from the first device, the shown name from the second, and the last number
  // counts both.
  EXPECT_EQ(v.membri[1], (MembroView{"bea", "Bea", std::nullopt, false, false, true, true, 2}));
  // Six hexadecimal digits after "sconosciuto." are taken as the fingerprint; the five in the next
  // entry's label are too few and give none.
  EXPECT_EQ(v.membri[2].impronta, "abcdef");
  // The name has 43 characters; the first 40 are kept and the ellipsis follows.
  EXPECT_EQ(v.membri[2].nome_mostrato, "Cleopatra Filopatore Tolomeo di Alessand…");
  EXPECT_EQ(v.membri[3].impronta, std::nullopt);
  EXPECT_TRUE(v.membri[4].archivio);
  // This name has exactly 40 characters, so nothing is removed, yet it is marked as cut too.
  EXPECT_EQ(v.membri[5].nome_mostrato, "Cleopatra Filopatore Tolomeo di Alessand…");
  EXPECT_EQ(v.mia_etichetta, "io");
  EXPECT_TRUE(v.richiesta);
  EXPECT_EQ(v.chi_invita, std::nullopt);

  // The same request now comes from a member, so its address leads to that person's label.
  g.richiesta_da = protocol::address_to_text(g.members[1].address);
  g.mia_foglia = 5;
  const auto w = group_view(g);
  EXPECT_EQ(w.chi_invita, "bea");
  // Its own member is an archive: no label of its own.
  EXPECT_EQ(w.mia_etichetta, std::nullopt);
}

// A label leads to a person by way of the account, and the answer holds all of that person's
// devices in member order: "bea telefono" and "bea" give the same list.
TEST(PersonToRemove, TheLabelNamesEveryDeviceOfARemovablePersonOnly) {
  auto g = gruppo("ab");
  g.io_amministro = true;
  g.members = {membro(1, 1, "io"), membro(2, 2, "bea"), membro(2, 3, "bea telefono"), membro(3, 4, "cleo")};
  g.mia_foglia = 0;
  const auto etichette = [](const std::vector<MemberRef>& v) {
    std::vector<std::string> out;
    for (const auto& m : v) out.push_back(m.label);
    return out;
  };
  const std::vector<std::string> di_bea = {"bea", "bea telefono"};
  EXPECT_EQ(etichette(*person_to_remove(g, "bea telefono")), di_bea);
  EXPECT_EQ(etichette(*person_to_remove(g, "bea")), di_bea);
  EXPECT_EQ(etichette(*person_to_remove(g, "cleo")), std::vector<std::string>{"cleo"});
  const auto rifiuto = [&](std::string_view label) { return client::error_text(person_to_remove(g, label).error()); };
  // Our own label is found but refused, even for an administrator.
  EXPECT_EQ(rifiuto("io"), "errore di gruppo: questa persona non si toglie da qui");
  // Labels are compared with their case, so "Bea" is nobody here, and the refusal differs from the
  // one for a person who may not be removed.
  EXPECT_EQ(rifiuto("Bea"), "errore di gruppo: nel gruppo non c'e' questa persona");
  // Without the administrator's role the same "cleo" that was removable above is refused.
  g.io_amministro = false;
  EXPECT_EQ(rifiuto("cleo"), "errore di gruppo: questa persona non si toglie da qui");
}


// What the interface reads of two groups: one with a person on two devices, our own archive
// and a silence; one still a pending request from a member. Keys sorted, every absent value null.
TEST(GroupView, TheListAsTheInterfaceReadsIt) {
  auto gita = gruppo("0a1b");
  // The zero-width space after "Gita" must be gone from both written names.
  gita.name = "Gita\u200b al mare";
  gita.io_amministro = true;
  gita.members = {membro(1, 1, "io"), membro(2, 2, "bea"), membro(2, 3, "bea"),
                  membro(1, 4, "archivio", protocol::MemberRole::Archive)};
  gita.members[2].display = "Bea";
  gita.mia_foglia = 0;
  gita.muted_until_ms = 1'700'000'000'000;
  gita.pinned = true;

  auto invito = gruppo("ff00");
  invito.name = "Coro";
  invito.members = {membro(5, 5, "cleo"), membro(1, 1, "io")};
  // We are the second member here, so the flag io must follow this index and not the first place.
  invito.mia_foglia = 1;
  invito.richiesta_da = protocol::address_to_text(invito.members[0].address);
  // A group that carries a Spostamento is written with "spostato" true.
  invito.spostamento = protocol::Spostamento{3, 10, false};

  const auto testo = protocol::json::to_json(reply_json_group_list(std::vector{group_view(gita), group_view(invito)}));
  // The archive adds to persone, which is 3 for four members, and can be removed but not put back.
  // In the second group we are not an administrator, so no member has either flag set.
  EXPECT_EQ(testo,
      R"({"ok":[{"aggiungono_solo_amministratori":false,"archived":false,"chi_invita":null,"con_amministratori":true,"ha_immagine":false,"id":"0a1b","io_amministro":true,"link_ritirato":false,"manual_unread":false,"membri":[)"
      R"({"archivio":false,"da_rimettere":false,"dispositivi":1,"impronta":null,"io":true,"label":"io","nome_mostrato":null,"rimuovi":false},)"
      R"({"archivio":false,"da_rimettere":true,"dispositivi":2,"impronta":null,"io":false,"label":"bea","nome_mostrato":"Bea","rimuovi":true},)"
      R"({"archivio":true,"da_rimettere":false,"dispositivi":1,"impronta":null,"io":false,"label":"archivio","nome_mostrato":null,"rimuovi":true}],)"
      R"("mia_etichetta":"io","muted_until_ms":1700000000000,"name":"Gita al mare","niente_schermate":false,"nome_intero":"Gita al mare","persone":3,"pinned":true,"richiesta":false,"sfrattato":false,"spostato":false},)"
      R"({"aggiungono_solo_amministratori":false,"archived":false,"chi_invita":"cleo","con_amministratori":true,"ha_immagine":false,"id":"ff00","io_amministro":false,"link_ritirato":false,"manual_unread":false,"membri":[)"
      R"({"archivio":false,"da_rimettere":false,"dispositivi":1,"impronta":null,"io":false,"label":"cleo","nome_mostrato":null,"rimuovi":false},)"
      R"({"archivio":false,"da_rimettere":false,"dispositivi":1,"impronta":null,"io":true,"label":"io","nome_mostrato":null,"rimuovi":false}],)"
      R"("mia_etichetta":"io","muted_until_ms":null,"name":"Coro","niente_schermate":false,"nome_intero":"Coro","persone":2,"pinned":false,"richiesta":true,"sfrattato":false,"spostato":true}]})");
}

// The other group replies, each as the interface reads it.
TEST(GroupView, VotesRoomsRemindersAndDoorCounts) {
  const auto testo = [](const json::Value& v) { return protocol::json::to_json(v); };
  // A voter without choices stays in the list with an empty array.
  EXPECT_EQ(testo(reply_json_poll_votes(std::vector<VoteItem>{{"bea", {0, 2}}, {"cleo", {}}})),
            R"({"ok":[{"chi":"bea","scelte":[0,2]},{"chi":"cleo","scelte":[]}]})");
  EXPECT_EQ(testo(reply_json_sala_d_attesa(std::optional<SalaView>(SalaView{std::nullopt, {"bea"}, 2, true}))),
            R"({"ok":{"aperta":true,"arrivati":["bea"],"dichiarati":null,"siamo":2}})");
  EXPECT_EQ(testo(reply_json_sala_reminders(std::vector<PromemoriaSalaItem>{{"ab", std::nullopt, 1}, {"cd", "Coro", 7}})),
            R"({"ok":[{"giorno":1,"group_id":"ab","nome":null},{"giorno":7,"group_id":"cd","nome":"Coro"}]})");
  EXPECT_EQ(testo(reply_json_u32_pair(std::pair<std::uint32_t, std::uint32_t>{1, 0})), R"({"ok":[1,0]})");
  EXPECT_EQ(testo(reply_json_group_list(std::vector<GroupListItem>{})), R"({"ok":[]})");
  // A refusal has no "ok" key; it is written as code, details and text at the top level.
  EXPECT_EQ(testo(reply_json_group_item(std::unexpected(guaio_from_client_error(
                client::errore<client::Codice::gruppo_sconosciuto>())))),
            R"({"code":"gruppo_sconosciuto","dettagli":[],"error":"gruppo sconosciuto"})");
}

TEST(LabelsToPutBack, TheLabelFirstThenThePersonsOthersWaiting) {
  auto g = gruppo("ab");
  g.io_amministro = true;
  g.members = {membro(1, 1, "io"), membro(1, 2, "io portatile"), membro(2, 3, "bea"), membro(2, 4, "bea tel"),
               membro(2, 5, "bea pc"), membro(3, 6, "cleo")};
  // We are the device "io"; "io portatile" is another device of the same account.
  g.mia_foglia = 0;
  // The label asked for leads and the person's others follow in member order: "bea tel" gives "bea
  // tel", "bea", "bea pc". Asking for "io" is refused although "io portatile" could be put back,
  // so the label itself must be one that waits.
  const struct {
    std::string label;
    std::vector<std::string> etichette;  // empty: the refusal below
    std::string rifiuto;
  } casi[] = {
      {"bea tel", {"bea tel", "bea", "bea pc"}, ""},
      {"bea", {"bea", "bea tel", "bea pc"}, ""},
      {"cleo", {"cleo"}, ""},
      // Our own other device waits; the device we are does not.
      {"io portatile", {"io portatile"}, ""},
      {"io", {}, "errore di gruppo: di questa persona non c'e' niente da rimettere dentro"},
      {"Bea", {}, "errore di gruppo: nel gruppo non c'e' questa persona"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.label);
    const auto r = labels_to_put_back(g, c.label);
    // An empty refusal text marks the rows that must succeed.
    if (c.rifiuto.empty()) {
      ASSERT_TRUE(r) << client::error_text(r.error());
      EXPECT_EQ(*r, c.etichette);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(client::error_text(r.error()), c.rifiuto);
      EXPECT_EQ(r.error().codice(), client::Codice::gruppo);
    }
  }
  // Only an administrator puts someone else back.
  g.io_amministro = false;
  EXPECT_EQ(client::error_text(labels_to_put_back(g, "cleo").error()),
            "errore di gruppo: di questa persona non c'e' niente da rimettere dentro");
  // Our own other device needs no administrator's role.
  EXPECT_EQ(*labels_to_put_back(g, "io portatile"), std::vector<std::string>{"io portatile"});
}

}  // namespace
}  // namespace qv::varco
