
/*
 * Runs the engine against a test service and checks what happens when an account's key differs
 * from the known one. The fixture registers an account, stores it as a verified contact and can
 * rotate its key on the service by extending the chain of acts. The tests then call the key checks
 * and look at three traces: the stored contact and chain head, the system rows in the
 * conversation, and the events drained from the engine. A change the chain authorises, a refused
 * one and one that could not be judged have to leave different traces. The last tests apply the
 * same chain to our own account key.
 */
#include <gtest/gtest.h>

#include "chiavi/cambi_chiave.hpp"
#include "chiavi/identita.hpp"
#include "prova_chiavi.hpp"
#include "dispositivi/stato_dell_area.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/cronologia.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;
using test::chiave_nuova;

// A contact stored under its first key, whose account the service rotates along its chain.
struct ContattoCheRuota : ::testing::Test {
  // The chain starts from the first device's own keys, so its key 0 is the identity stored in the
  // contact. With another starting key no rotation would lead on from what the contact knows.
  ContattoCheRuota() : catena(anna.indirizzo, {anna.dispositivi.front().firma, anna.dispositivi.front().identita}) {
    anna.registra(t.servizio.stato());
    contatto.address = anna.indirizzo;
    contatto.username = "anna";
    contatto.identity = anna.dispositivi.front().identita;
    contatto.verified = true;
    auto store = t.engine().store.lock();
    EXPECT_TRUE(store::put_contact(*store, contatto, 1));
  }
  // The first call adds two acts, the arming at ora - 2000 and the rotation at ora - 1000. The old
  // size is read before arming, so both are sent; a later call would send just its new rotation,
  // because the service extends the chain it already has.
  void ruota() {
    const std::uint64_t ora = t.servizio.stato().ora_ms();
    const std::size_t gia = catena.atti.size();
    if (catena.atti.empty()) catena.arma(ora - 2000);
    catena.ruota(ora - 1000);
    ASSERT_TRUE(t.servizio.stato().prolunga_catena(
        anna.indirizzo, std::vector<protocol::AttoCatena>(catena.atti.begin() + static_cast<std::ptrdiff_t>(gia), catena.atti.end())));
  }
  // The first star opens the store's result and the second the optional contact. Both count on the
  // row the constructor has put there.
  protocol::Contact salvato() {
    auto store = t.engine().store.lock();
    return **store::get_contact(*store, anna.indirizzo);
  }
  // Keeps just the system rows among up to 50 messages of the conversation. A page that cannot be
  // read comes back as an empty list.
  std::vector<protocol::RigaDiSistema> righe() {
    auto store = t.engine().store.lock();
    auto pagina = store::list_messages_page(*store, anna.indirizzo, 50);
    std::vector<protocol::RigaDiSistema> out;
    if (!pagina) return out;
    for (const auto& m : *pagina) {
      if (m.message.sistema) out.push_back(*m.message.sistema);
    }
    return out;
  }
  // Makes the history route answer 500, which leaves the chain checks without a log to judge from.
  void storia_irraggiungibile() {
    t.servizio.stato().controlli().imponi({"/v1/kt/history", 500, "guasto", "storia non disponibile", 100});
  }

  test::ClientColServizio t;
  // Has to stay above catena: members are built in declaration order, and the constructor reads
  // the address and first device from here to build the chain.
  AccountDiProva anna{"anna"};
  test::CatenaDiProva catena;
  protocol::Contact contatto;
};

using Riga = protocol::RigaDiSistema;

TEST_F(ContattoCheRuota, UnaRotazioneAutorizzataSiApplica) {
  ruota();
  const std::string peer = protocol::address_to_text(anna.indirizzo);
  auto esito = t.corri(check_contact_key_change(t.engine(), contatto, catena.corrente().identita));
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_TRUE(*esito);
  EXPECT_EQ(salvato().identity, catena.corrente().identita);
  // The new key is taken over, but the verified flag set by the fixture does not survive the
  // change.
  EXPECT_FALSE(salvato().verified);
  EXPECT_EQ(righe(), (std::vector<Riga>{Riga{Riga::ChiaveAccountRuotata{true}}}));
  EXPECT_EQ(drain_events(t.engine()), (std::vector<ClientEvent>{eventi::ChiaveAccountRuotata{peer, "anna", true}}));
  // Taken only now because salvato and righe lock the same store themselves; held any earlier,
  // this lock would still be there when they ask for it.
  auto store = t.engine().store.lock();
  // Acts are numbered from zero: the arming is 0 and the single rotation is 1, hence a head with
  // number 1.
  EXPECT_EQ(*store::catena_account_get(*store, anna.indirizzo), (TestaCatena{1, catena.testa}));
  EXPECT_EQ(*store::catena_account_identita_get(*store, anna.indirizzo), catena.corrente().identita);
}

TEST_F(ContattoCheRuota, LaStessaChiaveNonScriveNulla) {
  ruota();
  // Stores the chain's last key in the contact beforehand, so the known and the served key are
  // equal although the account has rotated.
  contatto.identity = catena.corrente().identita;
  {
    auto store = t.engine().store.lock();
    ASSERT_TRUE(store::put_contact(*store, contatto, 0));
  }
  ASSERT_TRUE(t.corri(check_contact_key_change(t.engine(), contatto, catena.corrente().identita)));
  // Unlike a real change, an equal key leaves verified set and produces neither a row nor an
  // event.
  EXPECT_TRUE(salvato().verified);
  EXPECT_TRUE(righe().empty());
  EXPECT_TRUE(drain_events(t.engine()).empty());
}

TEST_F(ContattoCheRuota, UnaChiaveFuoriCatenaSiRifiutaUnaVoltaPerMotivo) {
  ruota();
  const auto intruso = chiave_nuova();
  const std::string peer = protocol::address_to_text(anna.indirizzo);
  const std::string motivo = "il server presenta una chiave dell'account che non e' l'ultima della catena";
  // The same stray key is offered twice. The caller gets the error both times, while the row and
  // the event checked below appear once, because a refusal with an unchanged reason is not
  // recorded again.
  for (int volta = 0; volta < 2; ++volta) {
    auto esito = t.corri(check_contact_key_change(t.engine(), contatto, intruso.identita));
    ASSERT_FALSE(esito);
    // The reason appears in brackets inside the error text, whereas the event below carries it
    // bare next to the address and the name.
    EXPECT_EQ(esito.error(), errore<Codice::key_transparency>(
                                 "la chiave dell'account di «anna» e' cambiata senza un atto che lo autorizzi: si resta "
                                 "su quella conosciuta (" + motivo + ")"));
  }
  // A refusal leaves the known key in place and does not cost the contact its verified flag.
  EXPECT_EQ(salvato().identity, contatto.identity);
  EXPECT_TRUE(salvato().verified);
  EXPECT_EQ(righe(), (std::vector<Riga>{Riga{Riga::CambioChiaveNonAutorizzato{}}}));
  EXPECT_EQ(drain_events(t.engine()),
            (std::vector<ClientEvent>{eventi::CambioChiaveNonAutorizzato{peer, "anna", motivo}}));
}

TEST_F(ContattoCheRuota, LaConfermaDelMotoreSegueLaCatenaERegistraIlRifiuto) {
  ruota();
  auto& conferma = *t.engine().conferma_chiavi;
  // The result has two levels: the outer one tells whether a judgement was possible, the inner
  // boolean whether the new key is accepted.
  auto presa = t.corri(conferma.conferma(t.engine(), anna.indirizzo, contatto.identity, catena.corrente().identita));
  ASSERT_TRUE(presa) << error_text(presa.error());
  EXPECT_TRUE(*presa);
  // Judging alone: the re-entry round writes the contact.
  EXPECT_EQ(salvato().identity, contatto.identity);
  EXPECT_TRUE(drain_events(t.engine()).empty());

  const auto intruso = chiave_nuova();
  auto rifiutata = t.corri(conferma.conferma(t.engine(), anna.indirizzo, contatto.identity, intruso.identita));
  ASSERT_TRUE(rifiutata);
  // A key outside the chain is a completed judgement, so it comes back as false and not as an
  // error. Unlike acceptance, it writes its row and event right here.
  EXPECT_FALSE(*rifiutata);
  EXPECT_EQ(righe(), (std::vector<Riga>{Riga{Riga::CambioChiaveNonAutorizzato{}}}));
  EXPECT_EQ(drain_events(t.engine()),
            (std::vector<ClientEvent>{eventi::CambioChiaveNonAutorizzato{
                protocol::address_to_text(anna.indirizzo), "anna",
                "il server presenta una chiave dell'account che non e' l'ultima della catena"}}));

  storia_irraggiungibile();
  // There is no star here: the outer result itself must be an error. The key is the one accepted
  // above, so the failed history alone makes the difference, and it must not turn into a refusal.
  EXPECT_FALSE(t.corri(conferma.conferma(t.engine(), anna.indirizzo, contatto.identity, catena.corrente().identita)));
}

TEST_F(ContattoCheRuota, SenzaStoriaNessunVerdettoAncheConUnElencoAutofirmato) {
  // The service fails the history and stands behind a list that the key it wants signs itself,
  // naming the contact's known key as one of its devices.
  const auto intruso = chiave_nuova();
  const std::vector<protocol::DeviceEntry> voci = {
      {Uuid::random(), contatto.identity, "telefono", 1, std::nullopt, 0, 0},
      {Uuid::random(), intruso.identita, "intruso", 2, std::nullopt, 0, 0}};
  const auto autofirmato = protocol::sign_device_list(anna.indirizzo, 9, voci, 3, intruso.seme);
  {
    auto store = t.engine().store.lock();
    // The self-signed list is placed in the store as well as on the service, so neither source may
    // stand in for the missing history.
    ASSERT_TRUE(store::put_device_list(*store, anna.indirizzo, as_bytes(protocol::json::to_json(autofirmato))));
  }
  t.servizio.stato().imponi_elenco(autofirmato);
  storia_irraggiungibile();
  auto esito = t.corri(check_contact_key_change(t.engine(), contatto, intruso.identita));
  ASSERT_FALSE(esito);
  EXPECT_EQ(error_code(esito.error()), "key_transparency");
  EXPECT_TRUE(error_text(esito.error())
                  .starts_with("verifica di key transparency fallita: la chiave dell'account di «anna» e' cambiata, e "
                               "la catena che lo autorizzerebbe non si e' potuta verificare: "))
      << error_text(esito.error());
  EXPECT_EQ(salvato().identity, contatto.identity);
  // No verdict means no trace: a row or an event here would report a refusal that nobody has
  // established.
  EXPECT_TRUE(righe().empty());
  EXPECT_TRUE(drain_events(t.engine()).empty());

  // The same road for an identity that reaches us with nothing recorded for the account.
  AccountDiProva bruno("bruno");
  bruno.registra(t.servizio.stato());
  const auto lista_intrusa = protocol::sign_device_list(
      bruno.indirizzo, 9, {{Uuid::random(), intruso.identita, "intruso", 2, std::nullopt, 0, 0}}, 3, intruso.seme);
  t.servizio.stato().imponi_elenco(lista_intrusa);
  auto identita = t.corri(check_peer_chain(t.engine(), bruno.indirizzo, intruso.identita, std::nullopt));
  ASSERT_FALSE(identita);
  // Excludes the code that the device list checks use, so that the failure is not put down to the
  // list but to the history that could not be read.
  EXPECT_NE(error_code(identita.error()), "elenco_dispositivi");
}

TEST_F(ContattoCheRuota, IdentitaDiUnPariDallaCatena) {
  ruota();
  // An anchor that is an old key leads to the current whole identity.
  auto corrente = t.corri(walk_chain_from_anchor(t.engine(), anna.indirizzo, catena.chiavi[0].identita,
                                                 *t.corri(log_history_for_account(t.engine(), anna.indirizzo))));
  ASSERT_TRUE(corrente) << error_text(corrente.error());
  EXPECT_EQ(*corrente, catena.corrente().identita);
  // The walk also moved the stored contact along the chain.
  EXPECT_EQ(salvato().identity, catena.corrente().identita);

  // A list signed by one of its own devices names its signer with no request.
  t.servizio.stato().controlli().azzera();
  EXPECT_EQ(t.corri(account_key_of_list(t.engine(), anna.elenco)), anna.dispositivi.front().identita);
  EXPECT_TRUE(t.servizio.stato().controlli().viste().empty());
}

// A group member who is no contact reaches us under a device's key, with no list kept for
// its account: the list the service serves places it, once the account's current key signed it.
TEST_F(ContattoCheRuota, LaChiaveDiUnDispositivoSenzaElencoConservatoSiTrovaNellElencoServito) {
  AccountDiProva bruno("bruno", 2);
  bruno.registra(t.servizio.stato());
  // Fetches the history anew for each case and walks from the given anchor, the key under which
  // the member reached us.
  auto cammina = [&](const protocol::IdentityPublic& ancora) {
    auto storia = t.corri(log_history_for_account(t.engine(), bruno.indirizzo));
    EXPECT_TRUE(storia);
    return t.corri(walk_chain_from_anchor(t.engine(), bruno.indirizzo, ancora, *storia));
  };
  const auto altro = bruno.dispositivi[1].identita;
  const auto estranea = chiave_nuova().identita;
  // In the first case the second device's key is not the account key, so the walk needs the served
  // list, which the account key signed, and ends at device 0. In the second the anchor is already
  // the answer.
  const struct {
    const char* name;
    protocol::IdentityPublic ancora;
    bool falsificato;
    const char* rifiuto;  // nullptr: the account's identity
  } cases[] = {
      {"the second device's key", altro, false, nullptr},
      {"the account key itself", bruno.dispositivi[0].identita, false, nullptr},
      {"the same device over a list the account never signed", altro, true, "firma non valida"},
      {"a key no list names", estranea, false, "l'ancora non porta alla chiave corrente dell'account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, also back to false, so that a forged list does not carry over to the case
    // after it.
    t.servizio.stato().controlli().elenco_falsificato(c.falsificato);
    auto esito = cammina(c.ancora);
    if (!c.rifiuto) {
      ASSERT_TRUE(esito) << error_text(esito.error());
      EXPECT_EQ(*esito, bruno.dispositivi[0].identita);
      continue;
    }
    ASSERT_FALSE(esito);
    // Both refusals share this code; the fragment of text below tells a bad signature from an
    // anchor that leads nowhere.
    EXPECT_EQ(error_code(esito.error()), "elenco_dispositivi");
    EXPECT_NE(error_text(esito.error()).find(c.rifiuto), std::string::npos) << error_text(esito.error());
  }
  // Nothing of it was kept as a contact.
  auto store = t.engine().store.lock();
  EXPECT_FALSE(*store::get_contact(*store, bruno.indirizzo));
}

TEST_F(ContattoCheRuota, LaNostraChiaveRuotataAltrove) {
  ruota();
  // Passes the key we knew before the rotation. The call returns the current one and also stores
  // it, along with the acts and the head of our own chain, as the reads below show.
  auto nuova = t.corri(own_account_key_from_chain(t.engine(), anna.indirizzo, catena.chiavi[0].identita.verifying));
  ASSERT_TRUE(nuova);
  EXPECT_EQ(*nuova, catena.corrente().identita.verifying);
  auto store = t.engine().store.lock();
  EXPECT_EQ(*store::chiave_account_get(*store), catena.corrente().identita.verifying);
  EXPECT_EQ(*store::catena_propria_atti_get(*store), catena.atti);
  EXPECT_EQ((*store::catena_account_record_get(*store, store::kCatenaPropria))->numero, 1u);
}

// The devices area asks the key directory for the key our own lists are signed with.
TEST_F(ContattoCheRuota, LaChiaveDeiNostriElenchiVieneDallaCatena) {
  const auto& primo = anna.dispositivi.front();
  {
    auto store = t.engine().store.lock();
    // Saves the account as our own under its first device's key, so that the devices area looks up
    // the chain of this very account.
    ASSERT_TRUE(store::identity_save(*store, anna.indirizzo, "anna", SecretKey32(primo.firma.view()),
                                     servizio::prova::seme_casuale()));
  }
  const auto identita = *store::identity_load(*t.engine().store.lock());
  auto prima = t.corri(stato_di(t.engine().dispositivi).elenchi->account_key_from_registry(t.engine(), identita));
  ASSERT_TRUE(prima) << error_text(prima.error());
  // The lookup succeeds, but the inner value is empty: before any rotation the directory has no
  // key to report other than the one we use.
  EXPECT_FALSE(*prima);

  ruota();
  // Uses the identity loaded before the rotation, so the different answer can come only from the
  // chain on the service.
  auto dopo = t.corri(stato_di(t.engine().dispositivi).elenchi->account_key_from_registry(t.engine(), identita));
  ASSERT_TRUE(dopo) << error_text(dopo.error());
  EXPECT_EQ(*dopo, catena.corrente().identita.verifying);
}

TEST_F(ContattoCheRuota, LaNostraChiaveCorrenteNonCambiaNulla) {
  t.servizio.stato().controlli().azzera();
  // The account has not rotated and the key passed is its current one, so the result is empty and,
  // as checked below, no account key gets stored.
  EXPECT_FALSE(t.corri(own_account_key_from_chain(t.engine(), anna.indirizzo, anna.chiave())));
  auto store = t.engine().store.lock();
  EXPECT_FALSE(*store::chiave_account_get(*store));
}

}  // namespace
}  // namespace qv::client
