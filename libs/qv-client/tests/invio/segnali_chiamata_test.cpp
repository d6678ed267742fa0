/*
 * Tests the signals of a call, from its steps to its end, for a single peer and for a member of a
 * group. The first two tests send through the real service and read the peer's mailboxes and our
 * call log. The group test replaces both the sending port and the member lookup in the engine, so
 * that it can see which identity keys are tried and in which order without sending anything.
 */
#include "qv/client/invio.hpp"

#include "porta_di_prova.hpp"
#include "prova_invio.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/client/registro_chiamate.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using protocol::SegnaleChiamata;

struct Segnali : InvioColServizio {};

// Every device, one device alone, every device but one.
TEST_F(Segnali, AStepReachesTheChosenDevicesOfThePeer) {
  auto& p = pari("bea", 3);
  connetti();
  // The middle one of three devices is chosen, so a selection that merely took the first or the
  // last would be noticed.
  const auto scelto = p.dispositivi[1].party.device;
  ASSERT_TRUE(corri(send_call_signal(engine(), "bea", "c1", SegnaleChiamata::Proposta, "offerta", {})));
  ASSERT_TRUE(corri(send_call_signal(engine(), "bea", "c1", SegnaleChiamata::Candidato, "",
                                     {DeviceSelector::Quali::Solo, scelto})));
  ASSERT_TRUE(corri(send_call_signal(engine(), "bea", "c1", SegnaleChiamata::Chiusura, "risposto-altrove",
                                     {DeviceSelector::Quali::TranneUno, scelto})));
  ASSERT_TRUE(aspetta([&] {
    raccogli_consegne(p);
    // The proposal reaches 3 devices, the candidate 1 and the closing 2, which makes 6.
    return p.aperti.size() == 6;
  }));
  // Each device ends with two frames: the chosen one has the proposal and the candidate, the
  // others have the proposal and the closing.
  for (const auto& d : p.dispositivi) EXPECT_EQ(servizio.stato().casella_di(p.indirizzo(), d.party.device).size(), 2U);
  auto quanti = [&](const B& body) {
    return std::count_if(p.aperti.begin(), p.aperti.end(), [&](const auto& m) { return m.body == body; });
  };
  EXPECT_EQ(quanti(B{B::Chiamata{"c1", SegnaleChiamata::Candidato, ""}}), 1);
  EXPECT_EQ(quanti(B{B::Chiamata{"c1", SegnaleChiamata::Chiusura, "risposto-altrove"}}), 2);
}

// The end of a call leaves as an empty text that carries the record, and files it in the
// caller's own call log.
TEST_F(Segnali, TheEndOfACallGoesAsAnEmptyTextAndStandsInTheCallersLog) {
  auto& p = pari("bea", 1);
  connetti();
  // An unanswered call has no length to give, so the missing value is valid here, unlike in the
  // record below.
  const protocol::FineChiamata fine{"c9", protocol::FineChiamata::Come::SenzaRisposta, std::nullopt, false, true};
  // A talk without its length is no record: refused before anything is written.
  const protocol::FineChiamata storta{"c8", protocol::FineChiamata::Come::Parlata, std::nullopt, false, true};
  auto rifiutata = corri(send_call_end(condiviso(), "bea", storta));
  ASSERT_FALSE(rifiutata);
  EXPECT_EQ(rifiutata.error(), errore<Codice::messaggio_vuoto>());
  auto inviata = corri(send_call_end(condiviso(), "bea", fine));
  ASSERT_TRUE(inviata) << error_text(inviata.error());
  ASSERT_TRUE(aspetta([&] {
    raccogli_consegne(p);
    return p.aperti.size() == 1;
  }));
  B::Text atteso;
  atteso.chiamata = fine;
  EXPECT_EQ(p.aperti[0].body, B{atteso});
  auto registro = call_log_page(engine(), 10, std::nullopt);
  ASSERT_TRUE(registro);
  // A single entry also shows that the refused record c8 left nothing in the log.
  ASSERT_EQ(registro->size(), 1u);
  EXPECT_EQ((*registro)[0].call_id, "c9");
  EXPECT_EQ((*registro)[0].esito, "senza_risposta");
  EXPECT_TRUE((*registro)[0].ho_chiamato_io);
  EXPECT_TRUE((*registro)[0].scritta_da_me);
}

// One member, its expected keys in order, and the send answering per key.
class MembroSolo final : public MembriDeiGruppi {
 public:
  explicit MembroSolo(std::optional<MembroDelGruppo> m) : membro(std::move(m)) {}
  std::expected<std::optional<MembroDelGruppo>, ClientError> member_by_label(store::Store&, std::string_view,
                                                                            std::string_view label) override {
    if (label == "doppia") return std::unexpected(errore<Codice::gruppo>(
        std::string("due membri con la stessa etichetta: non si puo sapere a chi mandare")));
    return label == "carla" ? membro : std::nullopt;
  }
  std::expected<bool, ClientError> group_call_membership(store::Store&, std::string_view,
                                                         const protocol::IdentityAddress&, const Uuid&) override {
    return false;
  }
  std::optional<MembroDelGruppo> membro;
};

// Notes the first byte of the key in each request and sends nothing: 1 is refused as a device list
// error, any other value succeeds. Since the test's keys are filled with one repeated byte, that
// byte identifies the key.
class PortaPerChiave final : public PortaDiInvio {
 public:
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine&, SendRequest request) override {
    // The member must arrive as an already checked address; any other kind of target would make
    // std::get throw and fail the test.
    const auto& target = std::get<SendTarget::ByCheckedAddress>(request.target.value);
    chiavi.push_back(target.identity.verifying[0]);
    if (target.identity.verifying[0] == 1) co_return std::unexpected(errore<Codice::elenco_dispositivi>(std::string("no")));
    co_return std::string("id");
  }
  std::vector<std::uint8_t> chiavi;
};

TEST_F(Segnali, AGroupMemberIsTriedUnderEachExpectedKey) {
  auto porta = std::make_shared<PortaPerChiave>();
  engine().porta_di_invio = porta;
  MembroDelGruppo carla{{protocol::RealmId::public_realm(), Uuid::random(rng)}, {}};
  auto chiave = [](std::uint8_t b) {
    protocol::IdentityPublic k;
    k.verifying.fill(b);
    return k;
  };
  auto manda = [&](std::string label) {
    return corri(send_group_call_signal(engine(), "g1", std::move(label), "c1", SegnaleChiamata::Proposta, "", {}));
  };

  const struct {
    const char* name;
    std::vector<std::uint8_t> chiavi;
    std::optional<Codice> codice;
    std::vector<std::uint8_t> provate;
  } cases[] = {
      {"the second key answers", {1, 2, 3}, std::nullopt, {1, 2}},
      {"every key refused", {1, 1}, Codice::elenco_dispositivi, {1, 1}},
      {"no key at all", {}, Codice::contatto_sconosciuto, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    carla.identities.clear();
    for (auto b : c.chiavi) carla.identities.push_back(chiave(b));
    // The lookup holds its own copy of carla, so it has to be built again after the keys change.
    engine().membri_dei_gruppi = std::make_shared<MembroSolo>(carla);
    // The port is shared by the cases, so the keys noted by the one before must go first.
    porta->chiavi.clear();
    auto esito = manda("carla");
    EXPECT_EQ(esito.has_value(), !c.codice);
    if (c.codice) {
      EXPECT_EQ(esito.error().codice(), *c.codice);
    }
    EXPECT_EQ(porta->chiavi, c.provate);
  }

  porta->chiavi.clear();
  auto nessuno = manda("nessuno");
  ASSERT_FALSE(nessuno);
  // An unknown label is reported with the label itself, while an ambiguous one keeps the error of
  // the lookup.
  EXPECT_EQ(nessuno.error(), errore<Codice::contatto_sconosciuto>(std::string("nessuno")));
  auto doppia = manda("doppia");
  ASSERT_FALSE(doppia);
  EXPECT_EQ(doppia.error().codice(), Codice::gruppo);

  // A severed member gets nothing, and the caller is told so.
  carla.identities = {chiave(2)};
  engine().membri_dei_gruppi = std::make_shared<MembroSolo>(carla);
  ASSERT_TRUE(store::recisione_applica_tx(*engine().store.lock(), carla.address, orologio->unix_ms(), orologio->unix_ms()));
  auto recisa = manda("carla");
  ASSERT_FALSE(recisa);
  EXPECT_EQ(recisa.error().codice(), Codice::contatto_reciso);
  EXPECT_TRUE(porta->chiavi.empty());

  // In a group this device does not hold, no label names a member.
  engine().membri_dei_gruppi = gruppi::group_members_of_this_device();
  auto prima = manda("carla");
  ASSERT_FALSE(prima);
  EXPECT_EQ(prima.error().codice(), Codice::contatto_sconosciuto);
}

}  // namespace
}  // namespace qv::client::test
