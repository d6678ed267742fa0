/*
 * Checks what a message carries beside its body: device lists, profiles, the relay setting, access
 * keys and chain heads. A test builds an opened message, prendi runs take_payload_side_data on it
 * with the store locked, and the result is read both from SideOutputs and from the store. The
 * sender decides the outcome, since our own devices and a contact may change different things.
 * Versions and epochs decide it too, so several tables depend on the order of their cases.
 */
#include "ricezione/dati_a_lato.hpp"

#include <gtest/gtest.h>

#include "copie_di_prova.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

struct DatiALatoTest : CopieTest {
  // The sending device is the same for whichever account is given, so a test can switch the
  // sender's address and change nothing else.
  DeliveryContext da(const protocol::IdentityAddress& sender) const {
    DeliveryContext ctx;
    ctx.sender = sender;
    ctx.own_address = io;
    ctx.sender_device = dispositivo;
    ctx.corrected_at_ms = orologio->ms;
    ctx.at_ms = orologio->ms;
    return ctx;
  }
  // The outputs are filled through a reference and handed back only on success; on failure the
  // error is returned and a partly filled result is discarded.
  std::expected<SideOutputs, ClientError> prendi(const protocol::IdentityAddress& sender,
                                                 const protocol::OpenedMessage& payload) {
    SideOutputs side;
    auto done = col_magazzino([&](store::Store& s) { return take_payload_side_data(engine(), s, da(sender), payload, side); });
    if (!done) return std::unexpected(done.error());
    return side;
  }
  // The body that the tests below use as a probe from a device; the name and relay tests attach a
  // profile or a setting to it.
  static protocol::OpenedMessage sonda() {
    protocol::OpenedMessage m;
    m.body = B{B::Typing{false}};
    return m;
  }
  static protocol::Profilo profilo(std::uint64_t versione, std::optional<std::string> nome) {
    protocol::Profilo p;
    p.versione = versione;
    p.nome_mostrato = std::move(nome);
    return p;
  }

  // Signs a list with one device. The defaults, a seed filled with 3 and our own address, give a
  // list that is accepted as ours; another seed or address makes one that must be refused.
  std::string elenco(std::uint64_t epoch, std::uint8_t seme = 3, std::optional<protocol::IdentityAddress> di = {}) {
    Key32 seed{};
    seed.fill(seme);
    protocol::DeviceEntry entry;
    entry.id = dispositivo;
    entry.identity.verifying.fill(1);
    entry.name = "telefono";
    auto list = protocol::sign_device_list(di.value_or(io), epoch, {entry}, 5, SecretKey32(seed));
    return protocol::json::to_json(list);
  }
  // Nothing is returned both when no list is stored and when the stored text cannot be parsed.
  std::optional<std::uint64_t> epoca_conservata() {
    auto text = col_magazzino([&](store::Store& s) { return store::get_device_list(s, io); });
    if (!text || !*text) return std::nullopt;
    auto list = parse_stored_device_list(as_bytes(**text));
    return list ? std::optional(list->epoch) : std::nullopt;
  }

  Uuid dispositivo = Uuid::random();
};

TEST_F(DatiALatoTest, OurDeviceListMovesOnlyForwardAndOnlyUnderOurKey) {
  struct Caso {
    const char* nome;
    std::string testo;
    bool presa;
    std::uint64_t dopo;
  };
  const protocol::IdentityAddress altro{protocol::RealmId::public_realm(), Uuid::random()};
  // The order matters, as each case starts from the list the previous one left. Both lists at
  // epoch 9 are newer than the stored 5, so they can be refused only for their key or their
  // account. Text that is no list counts as not taken, not as an error.
  const Caso casi[] = {
      {"the first list", elenco(5), true, 5},
      {"the same epoch", elenco(5), false, 5},
      {"an older epoch", elenco(4), false, 5},
      {"a newer epoch signed by another key", elenco(9, 8), false, 5},
      {"a newer epoch of another account", elenco(9, 3, altro), false, 5},
      {"text that is no list", "{\"address\":", false, 5},
      {"a newer epoch", elenco(6), true, 6},
  };
  for (const auto& caso : casi) {
    auto presa = col_magazzino([&](store::Store& s) { return adopt_sibling_device_list(s, io, caso.testo); });
    ASSERT_TRUE(presa) << caso.nome;
    EXPECT_EQ(*presa, caso.presa) << caso.nome;
    EXPECT_EQ(epoca_conservata(), caso.dopo) << caso.nome;
  }
  // Carried by a message from another account, a list is never looked at.
  protocol::OpenedMessage m;
  // Epoch 7 would be accepted from us: the same payload is first sent by a contact, leaving 6, and
  // then by our own account, giving 7.
  m.elenco_dei_miei = elenco(7);
  ASSERT_TRUE(prendi(contatto("altra", 60).address, m));
  EXPECT_EQ(epoca_conservata(), 6U);
  ASSERT_TRUE(prendi(io, m));
  EXPECT_EQ(epoca_conservata(), 7U);
}

TEST_F(DatiALatoTest, OurDevicesAgreeOnOurDisplayName) {
  col_magazzino([&](store::Store& s) { EXPECT_TRUE(store::set_nome_mostrato(s, "Io")); });
  // The devices recorded as knowing our present name. Nothing at all means no record exists, which
  // differs from a record with an empty list.
  auto detti = [&] {
    auto told = col_magazzino([&](store::Store& s) { return store::load_nome_detto_ai_fratelli(s); });
    return told && *told ? std::optional((*told)->second) : std::nullopt;
  };
  auto con = [](protocol::OpenedMessage m, protocol::Profilo p) {
    m.profilo = std::move(p);
    return m;
  };
  const std::vector<std::string> solo_lui{dispositivo.text()};
  struct Caso {
    const char* nome;
    protocol::OpenedMessage payload;
    std::uint8_t stato;
    protocol::Profilo nostro;
    std::optional<std::vector<std::string>> detto;
  };
  // Each case goes on from the profile the one before left. At version 2 the new name is adopted,
  // with state 2; at version 3 the name is the same and only the version moves, with state 1. A
  // probe with no profile, or with version 2 against our 3, gives state 3 and empties the list of
  // devices told; a probe that is level with us gives 0 and puts the device back.
  const Caso casi[] = {
      {"the same name at our version", con({}, profilo(1, "Io")), 0, profilo(1, "Io"), solo_lui},
      {"another name at a newer version", con({}, profilo(2, "Altro")), 2, profilo(2, "Altro"), solo_lui},
      {"our name at a newer version", con({}, profilo(3, "Altro")), 1, profilo(3, "Altro"), solo_lui},
      {"a probe without a profile", sonda(), 3, profilo(3, "Altro"), std::vector<std::string>{}},
      {"a probe as new as we are", con(sonda(), profilo(3, "Altro")), 0, profilo(3, "Altro"), solo_lui},
      {"a probe that lags behind", con(sonda(), profilo(2, "Altro")), 3, profilo(3, "Altro"), std::vector<std::string>{}},
  };
  for (const auto& caso : casi) {
    auto side = prendi(io, caso.payload);
    ASSERT_TRUE(side) << caso.nome;
    EXPECT_EQ(side->own_name_state, caso.stato) << caso.nome;
    auto nostro = col_magazzino([&](store::Store& s) { return store::load_profilo(s); });
    EXPECT_EQ(nostro->versione, caso.nostro.versione) << caso.nome;
    EXPECT_EQ(nostro->nome_mostrato, caso.nostro.nome_mostrato) << caso.nome;
    EXPECT_EQ(detti(), caso.detto) << caso.nome;
  }
  // Someone else's probe says nothing about our devices.
  EXPECT_EQ(prendi(contatto("altra", 61).address, sonda())->own_name_state, 0);
}

TEST_F(DatiALatoTest, ADeviceThatLagsBehindOnTheRelaySettingIsToldOurs) {
  auto con = [](protocol::OpenedMessage m, std::optional<protocol::PassaDalServer> p) {
    m.passa_dal_server = p;
    return m;
  };
  const auto peer = contatto("altra", 62).address;
  struct Caso {
    const char* nome;
    // A pointer, so that a case can pick between our address and the contact's; both outlive the
    // table.
    const protocol::IdentityAddress* da;
    protocol::OpenedMessage payload;
    bool risposta;
    store::PassaDalServer dopo;
  };
  // A reply is due only when a probe comes from our own account and its setting is missing or
  // older than ours. With 10 stored, 5 is older and gets a reply, while 20 is newer, is adopted
  // and gets none.
  const Caso casi[] = {
      {"a probe without the setting", &io, sonda(), true, {10, false}},
      {"a probe with an older setting", &io, con(sonda(), protocol::PassaDalServer{5, true}), true, {10, false}},
      {"an older setting without a probe", &io, con({}, protocol::PassaDalServer{5, true}), false, {10, false}},
      {"a probe from another account", &peer, sonda(), false, {10, false}},
      {"a newer setting", &io, con(sonda(), protocol::PassaDalServer{20, true}), false, {20, true}},
  };
  for (const auto& caso : casi) {
    // Stored again before each case, so the table does not depend on what an earlier case changed.
    col_magazzino([&](store::Store& s) { EXPECT_TRUE(store::set_passa_dal_server(s, {10, false})); });
    auto side = prendi(*caso.da, caso.payload);
    ASSERT_TRUE(side) << caso.nome;
    // The reply is addressed to the one device that sent the probe, not to the account as a whole.
    EXPECT_EQ(side->passa_dal_server_reply, caso.risposta ? std::optional(dispositivo) : std::nullopt) << caso.nome;
    EXPECT_EQ(col_magazzino([&](store::Store& s) { return store::get_passa_dal_server(s); }), caso.dopo) << caso.nome;
  }
}

TEST_F(DatiALatoTest, AContactsNewNameIsTakenOnceAndLeavesOneSystemRow) {
  auto c = contatto("bea", 63);
  auto con = [](protocol::Profilo p) {
    protocol::OpenedMessage m;
    m.profilo = std::move(p);
    return m;
  };
  // Gathers the system rows of the conversation, whatever their kind, so an unexpected one would
  // fail the comparison too.
  auto nomi = [&] {
    std::vector<protocol::RigaDiSistema> out;
    auto rows = col_magazzino([&](store::Store& s) { return store::list_messages_page(s, c.address, 100); });
    for (const auto& r : *rows) {
      if (r.message.sistema) out.push_back(*r.message.sistema);
    }
    return out;
  };
  using Nome = protocol::RigaDiSistema::NomeCambiato;
  struct Caso {
    const char* nome;
    protocol::Profilo profilo;
    bool aggiornato;
    std::vector<protocol::RigaDiSistema> righe;
  };
  // The first name has no earlier one to be compared with, so it leaves no row. Version 2 changes
  // Bea to Bice and writes one; Carla arrives at version 2 again and is ignored, so the list of
  // rows stays the same.
  const Caso casi[] = {
      {"a first name", profilo(1, "Bea"), true, {}},
      {"a new name", profilo(2, "Bice"), true, {{Nome{"Bea", "Bice"}}}},
      {"another name at the same version", profilo(2, "Carla"), false, {{Nome{"Bea", "Bice"}}}},
  };
  for (const auto& caso : casi) {
    auto side = prendi(c.address, con(caso.profilo));
    ASSERT_TRUE(side) << caso.nome;
    EXPECT_EQ(side->profile_updated, caso.aggiornato) << caso.nome;
    EXPECT_EQ(nomi(), caso.righe) << caso.nome;
  }
  auto got = col_magazzino([&](store::Store& s) { return store::get_contact(s, c.address); });
  EXPECT_EQ((*got)->nome_mostrato, "Bice");
}

TEST_F(DatiALatoTest, AContactsNameThatCameCutIsKeptAsCut) {
  auto c = contatto("bea", 62);
  const std::string quaranta(40, 'b');
  const std::pair<bool, bool> casi[] = {{true, true}, {false, false}};
  // Raised before each use, giving 1 and then 2: without a newer version the second profile would
  // not be taken. The name is the same both times, so the stored mark must follow the flag of the
  // message and go from cut back to whole.
  std::uint64_t versione = 0;
  for (const auto& [arrivato_tagliato, tagliato] : casi) {
    protocol::OpenedMessage m;
    m.profilo = profilo(++versione, quaranta);
    m.nome_tagliato = arrivato_tagliato;
    ASSERT_TRUE(prendi(c.address, m));
    auto got = col_magazzino([&](store::Store& s) { return store::get_contact(s, c.address); });
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->nome_mostrato, quaranta);
    EXPECT_EQ(store::contact_name_cut(**got), tagliato) << arrivato_tagliato;
  }
}

TEST_F(DatiALatoTest, AContactsKeysKindsAndChainHeadAreKept) {
  auto c = contatto("bea", 64);
  protocol::OpenedMessage m;
  Key32 chiave{};
  chiave.fill(0x42);
  m.access_key = chiave;
  // The head is handed to the caller through the outputs, whereas the access key and the device
  // kinds are looked up in the store.
  m.testa_catena = protocol::TestaNelMessaggio{4, {}};
  m.profilo = profilo(1, "Bea");
  m.profilo->tipi_dispositivi = std::vector<std::string>{"telefono"};
  auto side = prendi(c.address, m);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->chain_head, m.testa_catena);
  EXPECT_EQ(col_magazzino([&](store::Store& s) { return store::peer_access_key_get(s, c.address); }), chiave);
  auto kinds = col_magazzino([&](store::Store& s) { return store::tipi_dei_contatti_get(s, c.address); });
  ASSERT_TRUE(kinds && *kinds);
  EXPECT_FALSE((*kinds)->empty());
  // Our own devices carry no chain head of theirs to check.
  EXPECT_FALSE(prendi(io, m)->chain_head);
}

}  // namespace
}  // namespace qv::client::test
