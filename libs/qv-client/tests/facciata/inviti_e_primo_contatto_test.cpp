// Invitation and first-contact entries against the test service: reading and accepting an
// invite, the state and revocation of invites given and of our doors, the list of invites
// given, and accepting a request.
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"

#include <gtest/gtest.h>

#include "../invio/porta_di_prova.hpp"
#include "contatti/primo_contatto.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "qv/trasporto/api/primo_contatto.hpp"
#include "servizio_di_prova.hpp"

namespace qv::client::test {
namespace {

namespace pc = protocol::primo_contatto;
// The client's clock stands still here in these tests; cases about expiry pass their own time as
// an argument.
constexpr std::uint64_t kAdesso = 1'700'000'000'000;
// Past the service's own clock, which is the real one.
constexpr std::uint64_t kFuturo = 4'000'000'000'000;

// Builds both ends of each situation: what the service holds and what the local store records.
// Tests set the two apart on purpose to see which of them an answer comes from.
struct InvitiEPrimoContattoTest : ServizioTest {
  InvitiEPrimoContattoTest() {
    orologio->ms = kAdesso;
  }

  // Made from a contact alone, with no account registered at the service, so it suits tests that
  // must stop before the inviter is looked up.
  protocol::Invite invito_di(const protocol::Contact& c, std::uint64_t scade) {
    return {c.address, c.identity, "Bruno", "", scade, std::nullopt};
  }
  void recidi(const protocol::Contact& c) {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::recisione_applica_tx(*store, c.address, kAdesso, kAdesso));
  }
  // Goes through the facade's own listing, so the tests see what a caller of the client would see.
  std::vector<InvitoDato> dati() { return *invites_given(*client); }

  // A door published at the service under this key and recorded as ours, with one request.
  std::string porta(std::uint8_t seme, std::optional<std::uint32_t> usi_massimi, bool ritirata = false) {
    Key32 chiave{};
    // One repeated byte makes the key, so different seeds give different doors and digests, and a
    // test can name its door by a small number.
    chiave.fill(seme);
    const std::string digest = to_hex(crypto::sha256(chiave));
    const trasporto::FirmatarioPrimoContatto chi{ada.indirizzo, firma(), ada.dispositivi[0].id, 1};
    EXPECT_TRUE(s.corri(trasporto::register_doors(*s.client, chi, {digest, protocol::TipoPorta::Persona,
                                                                   usi_massimi, kFuturo, false})));
    // Leaves one request waiting at the door; this is the 1 that invite_state() later reports.
    EXPECT_TRUE(s.corri(trasporto::use_door(*s.client, ada.indirizzo, chiave, "ciao")));
    auto store = engine().store.lock();
    auto stato = *load_primo_contatto(*store);
    // The ritirata mark is set only in our record. The service still has the door open, which lets
    // a test tell a local answer from one fetched there.
    stato.porte.push_back({{chiave, digest}, pc::SpeciePorta::Persona, 1, kFuturo, usi_massimi, ritirata});
    EXPECT_TRUE(save_primo_contatto(*store, stato));
    auto given = *load_inviti_dati(*store);
    // The closing true sets a door apart from an access invite, which is listed with false. End
    // and uses are left out of this entry, so a state that reports them must have them from the
    // door's record or the service.
    given.push_back({digest, std::nullopt, 1, std::nullopt, std::nullopt, {}, true});
    EXPECT_TRUE(save_inviti_dati(*store, given));
    return digest;
  }

  // An account the service knows, its first device's keys published, and its invite.
  protocol::Invite invito_pubblicato(servizio::prova::AccountDiProva& chi, std::uint64_t scade) {
    chi.registra(s.servizio.stato());
    // The lookup made on acceptance needs the first device's keys at the service, not just the
    // account.
    EXPECT_TRUE(s.pubblica(*s.client, chi, 0));
    return {chi.indirizzo, chi.dispositivi[0].identita, "Bea", chi.nome_utente, scade, std::nullopt};
  }
};

TEST_F(InvitiEPrimoContattoTest, PreviewReadsTheInviteAndDoesNothingElse) {
  const auto bruno = contatto("bruno", 7);
  const protocol::Invite invito = invito_di(bruno, kAdesso + 1);
  const std::string testo = protocol::invite_to_text(invito);
  // Spaces and line breaks round a pasted invite are dropped before it is read.
  EXPECT_EQ(*preview_invite_text("  " + testo + "\n"), invito);

  std::string rotto = testo;
  // The last character always changes, '0' to '1' and the others to '0'. The length stays the
  // same, yet the text no longer passes its check and is reported as incomplete.
  rotto.back() = rotto.back() == '0' ? '1' : '0';
  struct Caso {
    std::string testo;
    Codice codice;
  };
  // A higher number after qv is enough to call the link newer, with ':' or '.' after it and with
  // two digits as well. Text with no such prefix gets the general protocol error.
  for (const Caso& c : std::initializer_list<Caso>{{"qv3:abcdef", Codice::link_invito_piu_nuovo},
                                                   {"qv4.abc", Codice::link_invito_piu_nuovo},
                                                   {"qv10:abc", Codice::link_invito_piu_nuovo},
                                                   {rotto, Codice::link_invito_incompleto},
                                                   {"qv1:zz#00000000", Codice::link_invito_rovinato},
                                                   {"ciao", Codice::protocollo}}) {
    auto letto = preview_invite_text(c.testo);
    ASSERT_FALSE(letto) << c.testo;
    EXPECT_EQ(letto.error().codice(), c.codice) << c.testo;
    // Accepting must fail with the same code as previewing, and before any request leaves.
    auto accettato = accept_invite(*client, c.testo, kAdesso, 0);
    ASSERT_FALSE(accettato) << c.testo;
    EXPECT_EQ(accettato.error().codice(), c.codice) << c.testo;
  }
  EXPECT_TRUE(s.servizio.stato().controlli().viste().empty());
}

TEST_F(InvitiEPrimoContattoTest, SeveredInviterIsRefusedBeforeTheAcceptance) {
  auto bruno = contatto("bruno", 7);
  bruno.soprannome = "Bruno di Roma";
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, bruno, 1));
  }
  // Severed only after the contact is stored: the nickname kept with it is what the refusal shows
  // below.
  recidi(bruno);
  // Expired too: the severance is what the user hears of.
  auto r = accept_invite(*client, protocol::invite_to_text(invito_di(bruno, kAdesso - 1)), kAdesso, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codice(), Codice::contatto_reciso);
  // The invite says \"Bruno\"; the error names the person by the nickname given here.
  EXPECT_EQ(error_params(r.error()), std::vector<std::string>{"Bruno di Roma"});
  EXPECT_TRUE(s.servizio.stato().controlli().viste().empty());
}

// The inviter is looked up at the service and stored; the caller's time and mark are the ones
// the lookup judges by.
TEST_F(InvitiEPrimoContattoTest, AcceptanceLooksTheInviterUpAndStoresIt) {
  struct Caso {
    std::string nome;
    std::uint8_t verifica;
    bool verificato;
  };
  // Both invites are accepted at kAdesso + 5 and end at kAdesso + 10, so they are still good. Only
  // the mark differs: 0 stores an unverified contact, 1 a verified one.
  for (const Caso& c : {Caso{"bea", 0, false}, Caso{"cora", 1, true}}) {
    servizio::prova::AccountDiProva chi(c.nome);
    const protocol::Invite invito = invito_pubblicato(chi, kAdesso + 10);
    auto r = accept_invite(*client, protocol::invite_to_text(invito), kAdesso + 5, c.verifica);
    ASSERT_TRUE(r) << c.nome << ": " << error_text(r.error());
    EXPECT_EQ(*r, protocol::address_to_text(chi.indirizzo));
    // This lock lasts until the end of the loop body, so it is released before the next
    // accept_invite() needs the store.
    auto store = engine().store.lock();
    auto contatto = *store::get_contact(*store, chi.indirizzo);
    ASSERT_TRUE(contatto) << c.nome;
    EXPECT_EQ(contatto->username, c.nome);
    // Both accounts are invited under the display name Bea, so cora's entry shows that the name
    // comes from the invite and not from the username.
    EXPECT_EQ(contatto->nome_mostrato, "Bea");
    EXPECT_EQ(contatto->identity, invito.identity);
    EXPECT_EQ(contatto->verified, c.verificato) << c.nome;
  }

  servizio::prova::AccountDiProva dario("dario");
  const protocol::Invite scaduto = invito_pubblicato(dario, kAdesso + 10);
  // An invite is expired at the very millisecond it ends. The fixture's clock still stands at
  // kAdesso, so it is the time passed in that decides.
  auto tardi = accept_invite(*client, protocol::invite_to_text(scaduto), kAdesso + 10, 0);
  ASSERT_FALSE(tardi);
  EXPECT_EQ(tardi.error().codice(), Codice::invito_scaduto_contatto);

  // Given ten milliseconds of life, so that being our own is the only reason to refuse it.
  const protocol::Invite nostro{ada.indirizzo, ada.dispositivi[0].identita, "Ada", "ada", kAdesso + 10, std::nullopt};
  auto tuo = accept_invite(*client, protocol::invite_to_text(nostro), kAdesso, 0);
  ASSERT_FALSE(tuo);
  EXPECT_EQ(tuo.error().codice(), Codice::invito_e_tuo);
  auto store = engine().store.lock();
  EXPECT_FALSE(*store::get_contact(*store, dario.indirizzo));
}

TEST_F(InvitiEPrimoContattoTest, AccessInviteStateAndRevocationAreTheServices) {
  EXPECT_TRUE(dati().empty());
  ASSERT_TRUE(plain_invite_text(*client, "Ada", kAdesso));
  const std::string digest = dati().at(0).digest;

  auto stato = invite_state(*client, digest);
  ASSERT_TRUE(stato) << error_text(stato.error());
  EXPECT_TRUE(stato->esiste);
  EXPECT_EQ(viste("POST /v1/access/invito/stato"), 1u);

  ASSERT_TRUE(revoke_invite(*client, digest));
  EXPECT_EQ(viste("POST /v1/access/invito/revoca"), 1u);
  EXPECT_TRUE(dati().empty());
  // A revoked invite is not an error when asked about: the call succeeds and esiste is false.
  EXPECT_FALSE(invite_state(*client, digest)->esiste);

  // Given from another device: revoked at the service, the list here written back unchanged.
  ASSERT_TRUE(plain_invite_text(*client, "Ada", kAdesso));
  const auto prima = dati();
  // Registered straight at the service with ada's signature, so it is hers there but never enters
  // the list on this device.
  ASSERT_TRUE(s.corri(trasporto::register_access_invite(*s.client, {"altrove", std::nullopt, std::nullopt, {}, 1},
                                                        ada.indirizzo, firma())));
  EXPECT_TRUE(invite_state(*client, "altrove")->esiste);
  ASSERT_TRUE(revoke_invite(*client, "altrove"));
  EXPECT_EQ(dati(), prima);
  EXPECT_FALSE(invite_state(*client, "altrove")->esiste);

  // Unknown to the service: its refusal, and nothing changes here.
  auto ignoto = revoke_invite(*client, "ignoto");
  ASSERT_FALSE(ignoto);
  // Revoking differs from asking for the state: for a digest the service does not know, its
  // refusal comes back as an error.
  EXPECT_EQ(ignoto.error().codice(), Codice::server);
  EXPECT_EQ(dati(), prima);
}

TEST_F(InvitiEPrimoContattoTest, OurDoorIsAnsweredHereAndWithdrawnWithItsRequests) {
  const std::string aperta = porta(1, 4);
  const std::string chiusa = porta(2, std::nullopt, true);

  auto stato = invite_state(*client, aperta);
  ASSERT_TRUE(stato) << error_text(stato.error());
  // The door counts one use, the request left by porta(), against the limit of 4 and the end
  // kFuturo it was published with.
  EXPECT_EQ(*stato, (protocol::StatoInvitoResponse{true, 1, 4, kFuturo, protocol::InvitoSpecie::Contatto}));
  EXPECT_EQ(viste("POST /v1/porte/richieste"), 1u);

  // Our record says withdrawn, and that settles it: the count of calls to the service stays at 1,
  // though the door is still open there.
  EXPECT_EQ(*invite_state(*client, chiusa),
            (protocol::StatoInvitoResponse{false, 0, std::nullopt, std::nullopt, protocol::InvitoSpecie::Contatto}));
  EXPECT_EQ(viste("POST /v1/porte/richieste"), 1u);
  EXPECT_EQ(viste("POST /v1/access/invito/stato"), 0u);

  // A door is withdrawn through its own endpoint; the one that revokes access invites must not be
  // called for it.
  ASSERT_TRUE(revoke_invite(*client, aperta));
  EXPECT_EQ(viste("POST /v1/porte/ritira"), 1u);
  EXPECT_EQ(viste("POST /v1/access/invito/revoca"), 0u);
  const auto given = dati();
  ASSERT_EQ(given.size(), 1u);
  // The door withdrawn earlier stays listed; revoking takes away only the entry it was asked for.
  EXPECT_EQ(given[0].digest, chiusa);
  EXPECT_FALSE(invite_state(*client, aperta)->esiste);
}

TEST_F(InvitiEPrimoContattoTest, UnreadableFirstContactStateAsksTheService) {
  {
    auto store = engine().store.lock();
    // The stored state can no longer be parsed. invite_state() must not fail for that: it treats
    // the digest as an access invite and asks the service.
    ASSERT_TRUE(store::meta_put(*store, kMetaPrimoContatto, as_bytes(std::string_view("{non json"))));
  }
  auto stato = invite_state(*client, "d");
  ASSERT_TRUE(stato) << error_text(stato.error());
  EXPECT_FALSE(stato->esiste);
  EXPECT_EQ(viste("POST /v1/access/invito/stato"), 1u);
}

// Counts the conversation states that go to our other devices.
class MieiDiProva final : public OwnDevicesSender {
 public:
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine&, protocol::MessageBody, std::optional<Uuid>) override {
    co_return std::vector<Uuid>{};
  }
  // The contact is kept as it was sent, so the test can check that the pending mark was already
  // cleared by then.
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine&, protocol::Contact contact,
                                                                                   std::uint64_t) override {
    stati.push_back(std::move(contact));
    co_return std::expected<void, ClientError>{};
  }
  std::vector<protocol::Contact> stati;
};

TEST_F(InvitiEPrimoContattoTest, AcceptingARequest) {
  auto invio = std::make_shared<PortaDiProva>();
  // Both ways out are replaced by recorders: this one for what goes to the contact, own_devices
  // for what goes to our other devices.
  engine().porta_di_invio = invio;
  auto miei = std::make_shared<MieiDiProva>();
  engine().own_devices = miei;
  auto bruno = contatto("bruno", 7);
  bruno.richiesta = true;
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, bruno, 1));
  }
  const std::string testo = protocol::address_to_text(bruno.address);
  // True means that a request was pending and has now been accepted.
  EXPECT_EQ(*accept_request(*client, testo), true);
  ASSERT_EQ(invio->mandati.size(), 1u);
  EXPECT_EQ(invio->mandati[0].first, "bruno");
  ASSERT_EQ(miei->stati.size(), 1u) << "our other devices are told of the acceptance";
  EXPECT_FALSE(miei->stati[0].richiesta);
  {
    auto store = engine().store.lock();
    EXPECT_FALSE((*store::get_contact(*store, bruno.address))->richiesta);
  }
  // Nothing pending any more: nothing sent.
  EXPECT_EQ(*accept_request(*client, testo), false);
  EXPECT_EQ(invio->mandati.size(), 1u);
  EXPECT_EQ(miei->stati.size(), 1u);

  // Not yet a contact: remembered for later.
  const protocol::IdentityAddress altro{protocol::RealmId::public_realm(), Uuid::random()};
  // False again, since nothing was pending, but the acceptance is not lost: a mark is stored for
  // this address.
  EXPECT_EQ(*accept_request(*client, protocol::address_to_text(altro)), false);
  {
    auto store = engine().store.lock();
    EXPECT_TRUE(*store::accettata_mark_exists(*store, altro));
  }
  // Here the expected itself is tested, not the bool within: text that is no address is an error,
  // unlike the plain false above.
  EXPECT_FALSE(accept_request(*client, "non un indirizzo"));
}

TEST_F(InvitiEPrimoContattoTest, AcceptedRequestStandsWhenThePermissionCannotBeSent) {
  auto bruno = contatto("bruno", 7);
  bruno.richiesta = true;
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, bruno, 1));
  }
  // The sending path is not there yet.
  EXPECT_EQ(*accept_request(*client, protocol::address_to_text(bruno.address)), true);
}

}  // namespace
}  // namespace qv::client::test
