// The code shown on screen against the test service: when it is shown again, when a new one is
// registered there, and what the plain invite carries.
#include "qv/client/facciata/codice_da_mostrare.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "contatti/inviti_dati.hpp"
#include "qv/client/facciata/identita_propria.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "sessione/passi.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "servizio_di_prova.hpp"

namespace qv::client::test {
namespace {

constexpr std::uint64_t kAdesso = 1'700'000'000'000;
// 24 x 60 x 60 x 1000 milliseconds, the life of a shown code and of a plain invite.
constexpr std::uint64_t kGiorno = 86'400'000;
// Counted through viste to tell a newly registered code from one shown again.
constexpr std::string_view kRegistrato = "POST /v1/access/invito";

// The clock is set once, to the same instant the first calls take as now. Later times are passed
// to the calls alone.
struct CodiceDaMostrare : ServizioTest {
  CodiceDaMostrare() { orologio->ms = kAdesso; }
  // Parses the shown text back into an invite. A failure is recorded without ending the test, and
  // a default invite is returned so that the caller's comparisons can still run.
  protocol::Invite invito(const std::expected<std::string, ClientError>& testo) {
    EXPECT_TRUE(testo) << (testo ? "" : error_text(testo.error()));
    auto letto = protocol::parse_invite(testo.value_or(""));
    EXPECT_TRUE(letto);
    return letto.value_or(protocol::Invite{});
  }
  // Throws if no code has been stored yet, so a code must have been shown before this is called.
  CodiceMostrato conservato() { return load_codice_mostrato(*engine().store.lock()).value().value(); }
  protocol::StatoInvitoResponse al_servizio(const std::string& digest) { return invite_state(*client, digest).value(); }
};

TEST_F(CodiceDaMostrare, TheFirstCodeIsRegisteredListedAndKeptForADay) {
  const auto primo = invito(code_to_show(*client, "Ada", kAdesso));
  EXPECT_EQ(viste(kRegistrato), 1u);
  const auto codice = conservato();
  EXPECT_EQ(primo.chiave_accesso, codice.chiave_hex);
  EXPECT_EQ(primo.expires_at_ms, kAdesso + kGiorno);
  EXPECT_EQ(primo.display_name, "Ada");
  EXPECT_EQ(primo.address, ada.indirizzo);
  EXPECT_EQ(primo.identity, own_account_key(*client).value().identity);
  // The digest is the SHA-256 of the key's raw bytes, hence the from_hex before hashing; hashing
  // the hex text would give another value. The service and the list of given invites both know the
  // code by this digest.
  EXPECT_EQ(codice, (CodiceMostrato{to_hex(crypto::sha256(from_hex(codice.chiave_hex).value())), codice.chiave_hex,
                                    kAdesso, kAdesso + kGiorno, false, {}}));
  const auto dati = load_inviti_dati(*engine().store.lock()).value();
  ASSERT_EQ(dati.size(), 1u);
  EXPECT_EQ(dati[0].digest, codice.digest);
  // Registered to end with its text, with no limit of uses.
  EXPECT_EQ(dati[0].scade_ms, kAdesso + kGiorno);
  EXPECT_EQ(dati[0].usi_massimi, std::nullopt);
  EXPECT_EQ(al_servizio(codice.digest).scade_ms, kAdesso + kGiorno);

  // A minute later the same text, with nothing asked of the service.
  EXPECT_EQ(code_to_show(*client, "Ada", kAdesso + 60'000), code_to_show(*client, "Ada", kAdesso));
  EXPECT_EQ(viste(kRegistrato), 1u);
}

TEST_F(CodiceDaMostrare, ANewCodeReplacesOneThatCannotBeShownAgain) {
  // A code is shown again only while more than 300'000 ms remain: with 300'001 left it stays, with
  // exactly 300'000 it is replaced.
  const struct {
    const char* caso;
    std::function<void(CodiceDaMostrare&)> prepara;
    std::uint64_t quando;
    bool nuovo;
    // Whether the old code's key still opens something at the service.
    bool resta;
  } casi[] = {
      {"just over five minutes left", [](auto&) {}, kAdesso + kGiorno - 300'001, false, true},
      {"five minutes left", [](auto&) {}, kAdesso + kGiorno - 300'000, true, false},
      {"expired", [](auto&) {}, kAdesso + kGiorno + 1, true, false},
      {"used", [](auto& t) { ASSERT_TRUE(mark_shown_code_used(*t.engine().store.lock(), t.conservato().digest)); },
       kAdesso + 1, true, false},
      // Whoever took it off the list told the service.
      {"revoked", [](auto& t) { ASSERT_TRUE(forget_invito_dato(*t.engine().store.lock(), t.conservato().digest)); },
       kAdesso + 1, true, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    // Blanks the stored code and the list, or the code left by the previous case would be shown
    // instead of a fresh one.
    ASSERT_TRUE(save_codice_mostrato(*engine().store.lock(), CodiceMostrato{}));
    ASSERT_TRUE(save_inviti_dati(*engine().store.lock(), {}));
    (void)code_to_show(*client, "", kAdesso);
    const auto prima = conservato();
    // Makes sure a real code was stored after the blanking, since the comparisons below are made
    // against it.
    ASSERT_FALSE(prima.digest.empty());
    c.prepara(*this);
    // Counted afresh in each case, because the earlier ones have registered codes at the same
    // service.
    const auto registrati = viste(kRegistrato);
    const auto mostrato = invito(code_to_show(*client, "", c.quando));
    EXPECT_EQ(viste(kRegistrato), registrati + (c.nuovo ? 1 : 0));
    EXPECT_EQ(conservato().digest != prima.digest, c.nuovo);
    EXPECT_EQ(mostrato.chiave_accesso, conservato().chiave_hex);
    EXPECT_EQ(mostrato.expires_at_ms, c.nuovo ? c.quando + kGiorno : prima.scade_ms);
    // Replacing a code withdraws the old key at the service, except when the code was already off
    // the list: that one is left as it was.
    EXPECT_EQ(al_servizio(prima.digest).esiste, c.resta);
  }
}

TEST_F(CodiceDaMostrare, AReplacedCodeTheServiceWasNotToldOfIsWithdrawnAtTheNextCall) {
  (void)code_to_show(*client, "", kAdesso);
  const auto vecchio = conservato().digest;
  // Imposes a single 503, so the first withdrawal fails and the one tried at the next call goes
  // through.
  s.servizio.stato().controlli().imponi({"/v1/access/invito/revoca", 503, "occupato", "occupato", 1});
  (void)code_to_show(*client, "", kAdesso + kGiorno);
  // The new code is stored although the withdrawal failed, and the old digest is kept beside it
  // for another try.
  EXPECT_EQ(conservato().da_revocare, std::vector<std::string>{vecchio});
  EXPECT_TRUE(al_servizio(vecchio).esiste);

  (void)code_to_show(*client, "", kAdesso + kGiorno + 1);
  // One millisecond on, the new code is still good and need not be replaced, yet the pending
  // withdrawal is carried out.
  EXPECT_TRUE(conservato().da_revocare.empty());
  EXPECT_FALSE(al_servizio(vecchio).esiste);
}

TEST_F(CodiceDaMostrare, AFailedRegistrationKeepsTheOldCode) {
  (void)code_to_show(*client, "", kAdesso);
  const auto prima = conservato();
  s.servizio.stato().controlli().imponi({"/v1/access/invito", 503, "occupato", "occupato", 1});
  EXPECT_FALSE(code_to_show(*client, "", kAdesso + kGiorno));
  // The whole record must be equal, so nothing of the old code may be overwritten before the
  // service has accepted the new one.
  EXPECT_EQ(conservato(), prima);
}

TEST_F(CodiceDaMostrare, ThePlainInviteHasNoUsernameAndNoKey) {
  const auto semplice = invito(my_invite_senza_nome(*client, "Ada R.", kAdesso));
  EXPECT_EQ(semplice.address, ada.indirizzo);
  EXPECT_EQ(semplice.identity, own_account_key(*client).value().identity);
  EXPECT_EQ(semplice.display_name, "Ada R.");
  EXPECT_EQ(semplice.username, "");
  EXPECT_EQ(semplice.expires_at_ms, kAdesso + kGiorno);
  EXPECT_EQ(semplice.chiave_accesso, std::nullopt);
  // With no key to open anything, the plain invite has nothing to register.
  EXPECT_EQ(viste(kRegistrato), 0u);
}

// An invite's name follows the profile name's rules: a very long one is cut to its display form,
// control characters are dropped, and one that shows nothing leaves the profile's.
TEST_F(CodiceDaMostrare, TheInvitesNameIsBoundedAndCleanedAsTheProfileNameIs) {
  // The second name is given its length, 6, because a plain C string would end at the zero byte.
  // In the third the outer spaces go and each inner run becomes one space.
  const struct {
    std::string dato;
    std::string mostrato;
  } casi[] = {
      {std::string(100'000, 'a'), std::string(40, 'a')},
      {std::string("Ada\0R.", 6), "AdaR."},
      {"  Ada   R.  ", "Ada R."},
  };
  for (const auto& c : casi) {
    const auto link = my_invite_senza_nome(*client, c.dato, kAdesso);
    ASSERT_TRUE(link);
    // 100'000 letters still give a short link, so the name is cut before the link is built.
    EXPECT_LT(link->size(), 1'000u);
    EXPECT_EQ(link->find('\0'), std::string::npos);
    EXPECT_EQ(invito(link).display_name, c.mostrato);
    // From the second case on the stored code is still good and is shown again, yet it carries the
    // new name: the name is applied at each call.
    EXPECT_EQ(invito(code_to_show(*client, c.dato, kAdesso)).display_name, c.mostrato);
  }
}

}  // namespace
}  // namespace qv::client::test
