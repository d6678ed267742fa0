
/*
 * Checks how an invite is settled, first as a plain mapping from the service's answer to a client
 * error, then as whole lookups against a test service. A lookup test registers an account,
 * publishes its prekeys where bundles are needed, builds an invite from the account and calls
 * lookup_account. It then reads the contact or the access key back from the client's store, so
 * both the answer and what was written are checked. The fixture owns the service, the client and
 * one time reading that its lookups share.
 */
#include <gtest/gtest.h>

#include "chiavi/ricerca_account.hpp"
#include "prova_chiavi.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "qv/trasporto/api/prechiavi.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;
namespace esito = protocol::esito_invito;
using protocol::InvitoSpecie;
using protocol::UsaInvitoResponse;

// A table test without network: each row pairs an answer with the error invite_use_outcome must
// give, and an empty errore means the use is accepted.
TEST(UsoDellInvito, LEsitoSecondoLaSpecie) {
  struct Caso {
    UsaInvitoResponse risposta;
    std::optional<ClientError> errore;
  };
  // Each row takes its value built by a call: braced in place, GCC 12 at -O2 warns that an
  // optional may be read uninitialised while unwinding the half-built table.
  const auto risposta = [](protocol::EsitoInvito esito, std::optional<InvitoSpecie> specie,
                           std::optional<std::string> messaggio, bool allarme) {
    return UsaInvitoResponse{std::move(esito), specie, std::move(messaggio), allarme};
  };
  // Without a specie, the message decides: Esaurito{3} alone passes, while the same outcome with
  // "basta cosi" becomes invito_rifiutato carrying the text and the alarm flag. Ammesso passes
  // whatever message or alarm comes with it. With a specie, each outcome has its own error for
  // each kind, and only the Contatto form of Esaurito keeps the count, here 4.
  const std::vector<Caso> casi = {
      {risposta(esito::Esaurito{3}, std::nullopt, std::nullopt, false), std::nullopt},
      {risposta(esito::Esaurito{3}, std::nullopt, "basta cosi", true),
       errore<Codice::invito_rifiutato>("basta cosi", true)},
      {risposta(esito::Reciso{}, std::nullopt, "no", false), errore<Codice::invito_rifiutato>("no", false)},
      {risposta(esito::Ammesso{1, 2}, InvitoSpecie::Parole, "ignorato", true), std::nullopt},
      {risposta(esito::Esaurito{4}, InvitoSpecie::Contatto, std::nullopt, false),
       errore<Codice::invito_esaurito_contatto>(4u)},
      {risposta(esito::Esaurito{4}, InvitoSpecie::Collegamento, std::nullopt, false),
       errore<Codice::invito_esaurito_collegamento>()},
      {risposta(esito::Esaurito{4}, InvitoSpecie::Parole, std::nullopt, false),
       errore<Codice::invito_esaurito_dettato>()},
      {risposta(esito::Scaduto{}, InvitoSpecie::Contatto, std::nullopt, false),
       errore<Codice::invito_scaduto_contatto>()},
      {risposta(esito::Scaduto{}, InvitoSpecie::Collegamento, std::nullopt, false),
       errore<Codice::invito_scaduto_collegamento>()},
      {risposta(esito::Scaduto{}, InvitoSpecie::Parole, std::nullopt, false),
       errore<Codice::invito_scaduto_dettato>(std::uint64_t{5})},
      {risposta(esito::Reciso{}, InvitoSpecie::Contatto, std::nullopt, false),
       errore<Codice::invito_reciso_contatto>()},
      {risposta(esito::Reciso{}, InvitoSpecie::Collegamento, std::nullopt, false),
       errore<Codice::invito_reciso_collegamento>()},
      {risposta(esito::Reciso{}, InvitoSpecie::Parole, std::nullopt, false), errore<Codice::invito_reciso_dettato>()},
  };
  for (const auto& c : casi) {
    auto esito = invite_use_outcome(c.risposta);
    // The answer's JSON names the failing row, since the rows have no labels of their own.
    const std::string nome = protocol::json::to_json(c.risposta);
    if (!c.errore) {
      EXPECT_TRUE(esito) << nome;
    } else {
      ASSERT_FALSE(esito) << nome;
      EXPECT_EQ(esito.error(), *c.errore) << nome;
    }
  }
  // The forms the service may write: units as text or as {"tag":null}.
  auto letta = protocol::json::from_json<UsaInvitoResponse>(
      R"({"esito":{"esaurito":{"usi":2,"altro":1}},"specie":{"parole":null},"allarme":false,"nuovo":1})");
  // The unknown fields "altro" and "nuovo" are skipped, and the absent messaggio reads as empty.
  ASSERT_TRUE(letta);
  EXPECT_EQ(*letta, (UsaInvitoResponse{esito::Esaurito{2}, InvitoSpecie::Parole, std::nullopt, false}));
  // Here specie and allarme are absent too, and the parse fails: unlike messaggio, they cannot all
  // be left out.
  EXPECT_FALSE(protocol::json::from_json<UsaInvitoResponse>(R"({"esito":"scaduto"})"));
}

struct Ricerche : ::testing::Test {
  Ricerche() {
    // The client needs an identity of its own before it looks anyone up. The lock ends with the
    // constructor, before a test starts its requests.
    auto store = t.engine().store.lock();
    EXPECT_TRUE(store::identity_save(*store, noi.indirizzo, "noi", noi.dispositivi.front().firma,
                                     servizio::prova::seme_casuale()));
  }
  // Uploads a signed prekey and a last-resort KEM prekey for each device, signed with that
  // device's key. Tests call it after registra. ASSERT_TRUE leaves only this helper, so after a
  // failed upload the calling test is marked failed but runs on.
  void pubblica(const AccountDiProva& a) {
    for (const auto& d : a.dispositivi) {
      auto richiesta = trasporto::build_key_upload(d.firma, a.indirizzo, d.id, {}, {});
      richiesta.signed_prekey = protocol::make_signed_prekey(system_random(), 1, a.indirizzo, d.id, d.firma).prekey;
      richiesta.kem_last_resort =
          protocol::make_kem_prekey(system_random(), 4294967295u, a.indirizzo, d.id, d.firma).prekey;
      ASSERT_TRUE(t.corri(trasporto::upload_prekeys(*t.engine().net, richiesta)));
    }
  }
  // The identity comes from the chosen device, the first by default, which lets a test present a
  // key other than the first bundle's. The invite lasts 60,000 ms past adesso and has no access
  // key until a test sets one.
  protocol::Invite invito_di(const AccountDiProva& a, std::size_t dispositivo = 0) {
    protocol::Invite i;
    i.address = a.indirizzo;
    i.identity = a.dispositivi[dispositivo].identita;
    i.display_name = "Bea";
    i.username = a.nome_utente;
    i.expires_at_ms = adesso + 60'000;
    return i;
  }
  // A verifica of 1 stands for a key checked in person: with it, a matching lookup leaves the
  // contact marked verified.
  std::expected<std::string, ClientError> cerca(protocol::Invite invito, std::uint8_t verifica = 0) {
    return t.corri(lookup_account(adesso, t.engine(), std::move(invito), std::nullopt, verifica));
  }
  std::optional<protocol::Contact> contatto(const protocol::IdentityAddress& a) {
    auto store = t.engine().store.lock();
    // The dereference opens the store's result and leaves the optional inside, so an unknown
    // address gives nullopt rather than a failure.
    return *store::get_contact(*store, a);
  }

  test::ClientColServizio t;
  AccountDiProva noi{"noi"};
  // Read once from the client's clock, so t must be declared first. Expiry checks then compare
  // against a fixed value however long the test takes.
  std::uint64_t adesso = t.orologio->ms;
};

// Of two devices, the invite names the first. Its whole identity matches the first bundle, so the
// contact is stored as verified, with the shown name "Bea" taken from the invite.
TEST_F(Ricerche, IlPrimoBundleConLaChiaveDellInvito) {
  AccountDiProva bea("bea", 2);
  bea.registra(t.servizio.stato());
  pubblica(bea);
  auto trovato = cerca(invito_di(bea), 1);
  ASSERT_TRUE(trovato) << error_text(trovato.error());
  EXPECT_EQ(*trovato, protocol::address_to_text(bea.indirizzo));
  auto c = contatto(bea.indirizzo);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->username, "bea");
  EXPECT_EQ(c->identity, bea.dispositivi.front().identita);
  EXPECT_TRUE(c->verified);
  EXPECT_EQ(c->nome_mostrato, "Bea");
}

// The key check as it stands: when the first bundle is not the invite's identity, a served
// account key whose verifying half is the invite's is refused, and so is a key that is not a
// later key of the account's chain.
TEST_F(Ricerche, UnaChiaveCheNonEQuellaDellInvito) {
  AccountDiProva bea("bea", 2);
  bea.registra(t.servizio.stato());
  pubblica(bea);
  const std::string testo = "la chiave che il server presenta per «bea» non e quella dell'invito: non si apre "
                            "niente finche non e chiaro perche";

  auto stessa_verifica = invito_di(bea);
  // Only the dh half changes, so the verifying half still equals the served one. A comparison of
  // verifying keys alone would let this invite through.
  stessa_verifica.identity.dh = test::chiave_nuova().identita.dh;
  auto rifiutato = cerca(stessa_verifica, 1);
  ASSERT_FALSE(rifiutato);
  EXPECT_EQ(rifiutato.error(), errore<Codice::elenco_dispositivi>(testo));

  // The second device belongs to the account, yet its key is not the first bundle's and no chain
  // leads from it, so the refusal is the same.
  auto dal_secondo = cerca(invito_di(bea, 1), 1);
  ASSERT_FALSE(dal_secondo);
  EXPECT_EQ(dal_secondo.error(), errore<Codice::elenco_dispositivi>(testo));
  // Checked after both refusals: neither attempt may leave a contact behind.
  EXPECT_FALSE(contatto(bea.indirizzo));
}

// The other branch: a served key that the account's chain reached from the invite's key is
// taken, and the contact is not marked verified, since the key shown in person has moved on.
TEST_F(Ricerche, UnaChiavePiuNuovaSullaCatenaDellAccount) {
  AccountDiProva bea("bea");
  bea.registra(t.servizio.stato());
  // A copy, because bea.dispositivi is reassigned below and the old device is still needed for the
  // chain and the new list.
  const auto primo = bea.dispositivi.front();
  test::CatenaDiProva catena(bea.indirizzo, {SecretKey32(primo.firma.view()), primo.identita});
  const std::uint64_t ora = t.servizio.stato().ora_ms();
  catena.arma(ora - 2000);
  catena.ruota(ora - 1000);
  ASSERT_TRUE(t.servizio.stato().prolunga_catena(bea.indirizzo, catena.atti));
  // Built before the device list changes, so it carries the key from before the rotation.
  const auto invito = invito_di(bea);
  servizio::prova::DispositivoDiProva nuovo{Uuid::random(), SecretKey32(catena.corrente().seme.view()),
                                            catena.corrente().identita};
  // The rotated key goes first, so that the leading device no longer matches the invite and the
  // lookup has to follow the chain. The old device stays in the list.
  bea.dispositivi = {nuovo, primo};
  std::vector<protocol::DeviceEntry> voci;
  for (const auto& d : bea.dispositivi) voci.push_back({d.id, d.identita, "prova", 1000, std::nullopt, 0, 0});
  // Signed with the rotated seed, the one behind the identity of the first entry.
  bea.elenco = protocol::sign_device_list(bea.indirizzo, 2, std::move(voci), 1002, nuovo.firma);
  // The new device has a fresh random id that registra did not see, so the service gets the list
  // before pubblica uploads prekeys for it.
  t.servizio.stato().imponi_elenco(bea.elenco);
  pubblica(bea);

  auto trovato = cerca(invito, 1);
  ASSERT_TRUE(trovato) << error_text(trovato.error());
  auto c = contatto(bea.indirizzo);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->identity, catena.corrente().identita);
  EXPECT_FALSE(c->verified);
}

// Three invites that must be refused locally: one expired, one naming our own address, one with an
// unreadable access key.
TEST_F(Ricerche, PrimaDiOgniRichiesta) {
  AccountDiProva bea("bea");
  bea.registra(t.servizio.stato());
  // Registration is done by now, so the record checked at the end covers the three lookups alone.
  t.servizio.stato().controlli().azzera();
  auto scaduto = invito_di(bea);
  // Expiry equal to the current time already counts as expired.
  scaduto.expires_at_ms = adesso;
  EXPECT_EQ(cerca(scaduto).error(), errore<Codice::invito_scaduto_contatto>());
  protocol::Invite nostro;
  nostro.address = noi.indirizzo;
  nostro.identity = noi.dispositivi.front().identita;
  EXPECT_EQ(cerca(nostro).error(), errore<Codice::invito_e_tuo>());
  auto illeggibile = invito_di(bea);
  // A key is written as 64 hex digits for 32 bytes; 62 valid digits make only 31 bytes, so the
  // length is what fails.
  illeggibile.chiave_accesso = std::string(62, 'a');
  EXPECT_EQ(cerca(illeggibile).error(), errore<Codice::backup>("questo invito e illeggibile"));
  EXPECT_TRUE(t.servizio.stato().controlli().viste().empty());
}

TEST_F(Ricerche, LaChiaveDAccessoDellInvitoAmmessa) {
  AccountDiProva bea("bea");
  bea.registra(t.servizio.stato());
  pubblica(bea);
  // Registers an invite under the SHA-256 of a random key, signed by bea's first device, and puts
  // the key itself in the invite. The key is returned as well, so a test can compare it with what
  // the store holds.
  auto con_chiave = [&](InvitoSpecie specie) {
    Key32 chiave;
    system_random().fill(chiave);
    trasporto::InvitoDiAccesso registrato{to_hex(crypto::sha256(chiave)), std::nullopt, std::nullopt, specie, 1};
    EXPECT_TRUE(t.corri(trasporto::register_access_invite(*t.engine().net, registrato, bea.indirizzo,
                                                          bea.dispositivi.front().firma)));
    auto invito = invito_di(bea);
    invito.chiave_accesso = to_hex(chiave);
    return std::pair{invito, chiave};
  };
  // Reads the access key the client now holds for bea, under a lock released on return.
  auto tenuta = [&]() {
    auto store = t.engine().store.lock();
    return *store::peer_access_key_get(*store, bea.indirizzo);
  };

  // Not registered at the service: the invite reads as severed, and nothing is written.
  auto [ignoto, _] = con_chiave(InvitoSpecie::Contatto);
  ignoto.chiave_accesso = to_hex(Key32{});
  auto reciso = cerca(ignoto);
  ASSERT_FALSE(reciso);
  EXPECT_EQ(reciso.error(), errore<Codice::invito_reciso_contatto>());
  EXPECT_FALSE(contatto(bea.indirizzo));

  auto [primo, chiave_prima] = con_chiave(InvitoSpecie::Contatto);
  ASSERT_TRUE(cerca(primo));
  EXPECT_EQ(tenuta(), chiave_prima);
  // One use only: the second is refused with the uses so far.
  EXPECT_EQ(cerca(primo).error(), errore<Codice::invito_esaurito_contatto>(1u));

  // Digits read aloud never replace a key already held.
  auto [dettato, chiave_dettata] = con_chiave(InvitoSpecie::Parole);
  ASSERT_TRUE(cerca(dettato));
  // Shows that the two keys differ; without this, the next check could pass even if the key had
  // been replaced.
  EXPECT_NE(chiave_dettata, chiave_prima);
  EXPECT_EQ(tenuta(), chiave_prima);
}

}  // namespace
}  // namespace qv::client
