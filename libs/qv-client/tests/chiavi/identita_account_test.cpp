
/*
 * Checks how a client confirms a contact's safety number and how it decides which public identity
 * belongs to its own account. The fixture fills the store of a test client with our identity and
 * one contact, and the tests call the client functions on that same engine. In the last test the
 * steps share one store and build on each other, so their order is part of the test.
 */
#include <functional>

#include <gtest/gtest.h>

#include "prova_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/protocol/fiducia/safety_number.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;

struct IdentitaDellAccount : ::testing::Test {
  IdentitaDellAccount() {
    auto store = t.engine().store.lock();
    // The DH secret is a fresh random seed, so the stored identity shares its signing key with the
    // first device of noi, but not its DH key. A later test can therefore compare only the
    // verifying key.
    EXPECT_TRUE(store::identity_save(*store, noi.indirizzo, "noi", noi.dispositivi.front().firma,
                                     servizio::prova::seme_casuale()));
    identita = *store::identity_load(*store);
    protocol::Contact c;
    c.address = bea.indirizzo;
    c.username = "bea";
    c.identity = bea.dispositivi.front().identita;
    EXPECT_TRUE(store::update_contact_identity(*store, c, 1));
  }
  std::string numero() const {
    return protocol::group_by_five(protocol::safety_number(noi.indirizzo, noi.dispositivi.front().identita,
                                                           bea.indirizzo, bea.dispositivi.front().identita));
  }
  // Gives false for a number that does not match and an error for an unknown contact, so callers
  // compare the result with true or false instead of testing it alone.
  std::expected<bool, ClientError> conferma(std::string_view testo) {
    return confirm_safety_number(t.engine(), noi.indirizzo, noi.dispositivi.front().identita,
                                 protocol::address_to_text(bea.indirizzo), testo);
  }
  bool verificato() {
    auto store = t.engine().store.lock();
    return (*store::get_contact(*store, bea.indirizzo))->verified;
  }

  test::ClientColServizio t;
  AccountDiProva noi{"noi"};
  AccountDiProva bea{"bea"};
  store::Identity identita;
};

TEST_F(IdentitaDellAccount, IlNumeroSiConfrontaSenzaGliSpazi) {
  std::string senza_spazi = numero();
  std::erase(senza_spazi, ' ');
  std::string sbagliato = numero();
  // Whatever the random keys give, the first digit changes: a 1 becomes 2 and any other digit
  // becomes 1.
  sbagliato[0] = sbagliato[0] == '1' ? '2' : '1';
  EXPECT_EQ(conferma(sbagliato), false);
  EXPECT_FALSE(verificato());
  EXPECT_EQ(conferma("  " + numero() + "\n"), true);
  EXPECT_TRUE(verificato());
  EXPECT_EQ(conferma(senza_spazi), true);
  // A wrong number later leaves the contact verified.
  EXPECT_EQ(conferma(sbagliato), false);
  EXPECT_TRUE(verificato());
  auto ignoto = confirm_safety_number(t.engine(), noi.indirizzo, noi.dispositivi.front().identita, "chi", "1");
  ASSERT_FALSE(ignoto);
  EXPECT_EQ(ignoto.error(), errore<Codice::contatto_sconosciuto>("chi"));
}

TEST_F(IdentitaDellAccount, SulDispositivoDellaChiaveSenzaRichieste) {
  auto nostra = t.corri(own_account_identity(t.engine(), identita));
  ASSERT_TRUE(nostra) << error_text(nostra.error());
  EXPECT_EQ(nostra->verifying, noi.dispositivi.front().identita.verifying);
  // The answer comes from the store alone: no request reached the service.
  EXPECT_TRUE(t.servizio.stato().controlli().viste().empty());
  // No private account key on this device: nothing to sign with, and no error.
  auto firmatario = load_device_signer(t.engine());
  ASSERT_TRUE(firmatario);
  EXPECT_FALSE(*firmatario);
}

// Each step leaves the store as a link, a re-entry or a rotation may, and the account's identity
// is read back as the store then tells it.
TEST_F(IdentitaDellAccount, LaChiaveDellAccountSecondoIlMagazzino) {
  const auto account = *protocol::identity_keys_from_seeds(servizio::prova::seme_casuale().view(), servizio::prova::seme_casuale().view());
  const auto altra = *protocol::identity_keys_from_seeds(servizio::prova::seme_casuale().view(), servizio::prova::seme_casuale().view());
  const protocol::IdentityPublic nostra = protocol::identity_public_keys(identita.keys);
  const protocol::IdentityPublic sua = protocol::identity_public_keys(account);
  // Its verifying key with another DH key: told only where no private key of the account is held.
  const protocol::IdentityPublic registrata{sua.verifying, protocol::identity_public_keys(altra).dh};
  using Passo = std::function<void(store::Store&)>;
  // An empty attesa means that the store names an account key for which no full identity can be
  // told.
  struct Caso {
    std::string_view stato;
    Passo passo;
    std::optional<protocol::IdentityPublic> attesa;
  };
  // The steps add up. After sua.verifying alone nothing can be told; registrata then supplies the
  // DH key. The private key of altra does not match the account's verifying key and changes
  // nothing, while that of account does and replaces registrata with sua. Naming our own key again
  // brings back nostra, whatever the earlier steps left.
  const Caso casi[] = {
      {"nessuna chiave", [](store::Store&) {}, nostra},
      {"la nostra", [&](store::Store& s) { ASSERT_TRUE(store::chiave_account_put(s, nostra.verifying, std::nullopt)); },
       nostra},
      {"un'altra, nient'altro", [&](store::Store& s) { ASSERT_TRUE(store::chiave_account_put(s, sua.verifying, std::nullopt)); },
       std::nullopt},
      {"un'altra e la sua identita", [&](store::Store& s) { ASSERT_TRUE(store::identita_account_put(s, registrata)); },
       registrata},
      {"una privata di un'altra chiave", [&](store::Store& s) { ASSERT_TRUE(store::store_account_private_key(s, altra)); },
       registrata},
      {"la sua privata", [&](store::Store& s) { ASSERT_TRUE(store::store_account_private_key(s, account)); }, sua},
      {"di nuovo la nostra", [&](store::Store& s) { ASSERT_TRUE(store::chiave_account_put(s, nostra.verifying, std::nullopt)); },
       nostra},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.stato);
    {
      // The lock ends with this block, before resolve_own_account_key gets at the store through
      // the engine.
      auto store = t.engine().store.lock();
      c.passo(*store);
    }
    EXPECT_EQ(resolve_own_account_key(t.engine(), identita), c.attesa);
  }
}

}  // namespace
}  // namespace qv::client
