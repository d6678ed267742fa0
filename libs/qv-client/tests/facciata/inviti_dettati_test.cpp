// Dictated invites and personal links against the test service: what is registered there,
// what is listed here, and what the sealed envelope and the link carry.
#include "qv/client/facciata/inviti_dettati.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>

#include "contatti/dettati.hpp"
#include "qv/client/contatti.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json/codec.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/servizio/richiesta.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "servizio_di_prova.hpp"
#include "contatti/stato_dell_area.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

namespace pc = protocol::primo_contatto;
// The fixture's clock starts here, so every deadline below can be checked as an exact offset, such
// as kAdesso + 300'000 for the end of a dictation.
constexpr std::uint64_t kAdesso = 1'700'000'000'000;

// Beside the client and the service, the fixture keeps a copy of each dictated envelope that
// reaches the service, because the tests open the envelope themselves to see what it carries.
struct InvitiDettatiTest : ServizioTest {
  InvitiDettatiTest() {
    orologio->ms = kAdesso;
    s.servizio.stato().controlli().spia([this](const servizio::Richiesta& r, bool gestita) {
      if (gestita || r.percorso != "/v1/invito/dettato") return;
      auto corpo = protocol::json::from_json<protocol::InvitoDettatoRequest>(r.corpo);
      // The body is parsed before the lock is taken; the lock covers only the shared vector, which
      // ultima_busta() reads under the same mutex.
      std::lock_guard lock(mutex);
      if (corpo) buste.push_back(std::move(*corpo));
    });
  }

  std::vector<InvitoDato> dati() {
    auto store = engine().store.lock();
    return *load_inviti_dati(*store);
  }
  // Asks the service itself, signed as ada, so that its view can be compared with the local list.
  // A failed call is reported, and the default response then lets the caller's comparison fail
  // without a crash.
  protocol::StatoInvitoResponse al_servizio(const std::string& digest) {
    auto stato = s.corri(trasporto::invite_access_status(*s.client, digest, ada.indirizzo, firma()));
    EXPECT_TRUE(stato) << stato.error().text();
    return stato.value_or(protocol::StatoInvitoResponse{});
  }
  protocol::InvitoDettatoRequest ultima_busta() {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(buste.empty());
    // EXPECT_FALSE does not stop the test, so an empty vector has to be caught again here before
    // back() is called.
    return buste.empty() ? protocol::InvitoDettatoRequest{} : buste.back();
  }
  // What the typing device gets: blinded, evaluated by this device's offer, unblinded, opened.
  std::optional<protocol::Invite> apri(const std::string& cifre, const protocol::InvitoDettatoRequest& busta) {
    // The blinding yields a point to be evaluated and the secret r. Only the point goes into the
    // evaluation; r is kept, since the answer cannot be unblinded without it.
    auto accecato = blind_dictated_digits(cifre);
    if (!accecato) return std::nullopt;
    // The offer is found by the envelope's id and judged at the fixture's clock, so moving the
    // clock past the window would change what a test sees here.
    auto valutato = stato_di(engine().contatti).offerte_dettate.evaluate_dictation_attempt(busta.id, accecato->punto, orologio->ms);
    if (!valutato) return std::nullopt;
    auto righe = unblind_dictated_rows(accecato->r, {{busta.busta, busta.id, to_hex(*valutato)}});
    auto testo = open_dictated_rows(cifre, righe);
    // The result is a variant in which a string means the envelope opened; whatever else it holds
    // counts as not opened.
    if (!std::holds_alternative<std::string>(testo)) return std::nullopt;
    auto invito = protocol::parse_invite(std::get<std::string>(testo));
    if (!invito) return std::nullopt;
    return *invito;
  }
  void nome_del_profilo(std::string_view nome) {
    auto store = engine().store.lock();
    // ASSERT_TRUE may only be used in a function returning void. A failure leaves this helper
    // alone, and the calling test runs on.
    ASSERT_TRUE(store::set_nome_mostrato(*store, nome));
  }

  std::mutex mutex;
  std::vector<protocol::InvitoDettatoRequest> buste;
};

TEST_F(InvitiDettatiTest, DictatedInviteIsRegisteredListedAndOpensWithTheDigits) {
  auto cifre = start_dictated_invite(*client, "  Ada Rossi ", kAdesso);
  ASSERT_TRUE(cifre) << error_text(cifre.error());
  EXPECT_TRUE(damm_nine_digits_ok(*cifre)) << *cifre;

  const auto given = dati();
  ASSERT_EQ(given.size(), 1u);
  // The digest is copied from the entry under test, so this comparison proves nothing about it;
  // the SHA-256 check at the end of the opened invite does.
  EXPECT_EQ(given[0], (InvitoDato{given[0].digest, std::nullopt, kAdesso, kAdesso + 300'000, 1, pc::InvitoSpecie::Parole,
                                  false}));
  // The service must agree with the local entry: no use so far, one allowed, and the same end five
  // minutes on.
  EXPECT_EQ(al_servizio(given[0].digest),
            (protocol::StatoInvitoResponse{true, 0, 1, kAdesso + 300'000, protocol::InvitoSpecie::Parole}));

  const auto busta = ultima_busta();
  EXPECT_EQ(busta.id.size(), 32u);
  EXPECT_EQ(busta.finestra_ms, 300'000u);
  const auto invito = apri(*cifre, busta);
  ASSERT_TRUE(invito);
  EXPECT_EQ(invito->address, ada.indirizzo);
  EXPECT_EQ(invito->display_name, "Ada Rossi");
  EXPECT_EQ(invito->username, "");
  // Two lifetimes meet here: the dictation and its access invite end after 300'000 ms, while the
  // invite inside the envelope runs for a day, 86'400'000 ms.
  EXPECT_EQ(invito->expires_at_ms, kAdesso + 86'400'000);
  ASSERT_TRUE(invito->chiave_accesso);
  // The invite carries the access key in hex, while the digest is taken over the raw key bytes,
  // hence the decoding before the hash.
  EXPECT_EQ(to_hex(crypto::sha256(*from_hex(*invito->chiave_accesso))), given[0].digest);

  // Other digits open nothing.
  std::string sbagliate = *cifre;
  // Guarantees a digit that differs from the real one: '1' becomes '2', and '7' becomes '1'.
  // Whichever step of apri() turns the digits away, the result is nullopt.
  sbagliate[0] = sbagliate[0] == '1' ? '2' : '1';
  EXPECT_FALSE(apri(sbagliate, busta));
}

// A blank name stays blank in a dictated invite even though the profile has one; the personal link
// below falls back to the profile instead.
TEST_F(InvitiDettatiTest, DictatedNameIsOnlyTheOneGiven) {
  nome_del_profilo("Profilo");
  auto cifre = start_dictated_invite(*client, "   ", kAdesso);
  ASSERT_TRUE(cifre);
  EXPECT_EQ(apri(*cifre, ultima_busta())->display_name, "");
}

TEST_F(InvitiDettatiTest, OpenDictationIsShownAgainWhileThirtySecondsAreLeft) {
  auto prime = cifre_da_dettare(*client, "Ada", kAdesso);
  ASSERT_TRUE(prime) << error_text(prime.error());
  EXPECT_EQ(prime->scade_ms, kAdesso + 300'000);
  ASSERT_EQ(prime->gruppi.size(), 3u);
  // Nine digits in three groups with a separator between groups make 9 + 2 = 11 characters.
  EXPECT_EQ(prime->cifre.size(), 11u);
  EXPECT_EQ(viste("POST /v1/invito/dettato"), 1u);

  // 300'000 - 270'000 leaves exactly 30'000 ms, which is still enough to show the same digits
  // without another post. One millisecond later 29'999 are left and a new dictation starts.
  orologio->ms = kAdesso + 270'000;
  EXPECT_EQ(*cifre_da_dettare(*client, "Ada", kAdesso), *prime);
  EXPECT_EQ(viste("POST /v1/invito/dettato"), 1u);

  orologio->ms = kAdesso + 270'001;
  auto nuove = cifre_da_dettare(*client, "Ada", orologio->ms);
  ASSERT_TRUE(nuove);
  EXPECT_EQ(nuove->scade_ms, kAdesso + 270'001 + 300'000);
  EXPECT_EQ(viste("POST /v1/invito/dettato"), 2u);
  // The replaced dictation's invite is not taken off the list: both are there.
  EXPECT_EQ(dati().size(), 2u);
}

TEST_F(InvitiDettatiTest, RefusedEnvelopeLeavesNoDictation) {
  // The final 1 makes the imposed answer good for a single request, which is why the last call in
  // this test gets through without lifting it.
  s.servizio.stato().controlli().imponi({"/v1/invito/dettato", 429, "troppi", "troppi dettati aperti", 1});
  auto cifre = start_dictated_invite(*client, "Ada", kAdesso);
  ASSERT_FALSE(cifre);
  EXPECT_EQ(cifre.error().codice(), Codice::tetto_dei_dettati);
  EXPECT_EQ(engine().contatti.current_dictation(orologio->ms, 0), std::nullopt);
  // The access invite stays registered and listed.
  EXPECT_EQ(dati().size(), 1u);

  s.servizio.stato().controlli().imponi({"/v1/invito/dettato", 503, "", "giu", 1});
  auto ancora = start_dictated_invite(*client, "Ada", kAdesso);
  ASSERT_FALSE(ancora);
  // The 429 above has a code of its own, for too many open dictations; a 503 comes back as the
  // general server error.
  EXPECT_EQ(ancora.error().codice(), Codice::server);
  EXPECT_EQ(engine().contatti.current_dictation(orologio->ms, 0), std::nullopt);

  // So the next request for digits starts a new dictation.
  EXPECT_TRUE(cifre_da_dettare(*client, "Ada", kAdesso));
  EXPECT_TRUE(engine().contatti.current_dictation(orologio->ms, 0));
}

TEST_F(InvitiDettatiTest, NameTooLongForAnEnvelopeIsRefusedBeforePosting) {
  // The name travels inside the sealed envelope, so 2'000 characters make it too long. The refusal
  // must come before the post and leave no dictation open.
  auto cifre = start_dictated_invite(*client, std::string(2'000, 'a'), kAdesso);
  ASSERT_FALSE(cifre);
  EXPECT_EQ(cifre.error().codice(), Codice::invito_dettato_troppo_lungo);
  EXPECT_EQ(viste("POST /v1/invito/dettato"), 0u);
  EXPECT_EQ(engine().contatti.current_dictation(orologio->ms, 0), std::nullopt);
}

TEST_F(InvitiDettatiTest, LinkForOnePerson) {
  nome_del_profilo("Ada dal profilo");
  auto testo = plain_invite_text(*client, " ", kAdesso);
  ASSERT_TRUE(testo) << error_text(testo.error());
  EXPECT_TRUE(testo->starts_with("qv1:"));
  const auto invito = protocol::parse_invite(*testo);
  ASSERT_TRUE(invito);
  EXPECT_EQ(invito->display_name, "Ada dal profilo");
  EXPECT_EQ(invito->expires_at_ms, kAdesso + 86'400'000);
  const auto given = dati();
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(to_hex(crypto::sha256(*from_hex(*invito->chiave_accesso))), given[0].digest);
  // Neither an end nor a limit of uses is recorded here or at the service, although the text of
  // the link itself expires after a day.
  EXPECT_EQ(given[0], (InvitoDato{given[0].digest, std::nullopt, kAdesso, std::nullopt, std::nullopt,
                                  pc::InvitoSpecie::Contatto, false}));
  EXPECT_EQ(al_servizio(given[0].digest),
            (protocol::StatoInvitoResponse{true, 0, std::nullopt, std::nullopt, protocol::InvitoSpecie::Contatto}));
}

TEST_F(InvitiDettatiTest, ARevocableInviteEndsWhenItsTextEnds) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::optional<std::uint64_t> durata;
    // Thirty days are added to kAdesso as given, no duration means one day, and kMax - 5 would
    // overflow the sum, so the end stops at kMax instead of wrapping round to a time long past.
    std::uint64_t fine;
  } casi[] = {{2'592'000'000, kAdesso + 2'592'000'000}, {std::nullopt, kAdesso + 86'400'000}, {kMax - 5, kMax}};
  for (const auto& c : casi) {
    // Empties the local list between cases, so that given[0] is the invite this case made.
    ASSERT_TRUE(save_inviti_dati(*engine().store.lock(), {}));
    auto testo = invito_revocabile(*client, "Ada", "per Bruno", c.durata, 3, kAdesso);
    ASSERT_TRUE(testo) << error_text(testo.error());
    EXPECT_EQ(protocol::parse_invite(*testo)->expires_at_ms, c.fine);
    const auto given = dati();
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].etichetta, "per Bruno");
    EXPECT_EQ(given[0].scade_ms, c.fine);
    EXPECT_EQ(given[0].usi_massimi, 3u);
    EXPECT_EQ(al_servizio(given[0].digest).scade_ms, c.fine);
  }
}

TEST_F(InvitiDettatiTest, RefusedRegistrationListsNothing) {
  // The access registration itself is refused this time; an invite the service turned down must
  // not show up in the local list.
  s.servizio.stato().controlli().imponi({"/v1/access/invito", 503, "", "giu", 1});
  auto testo = plain_invite_text(*client, "Ada", kAdesso);
  ASSERT_FALSE(testo);
  EXPECT_EQ(testo.error().codice(), Codice::server);
  EXPECT_TRUE(dati().empty());
}

TEST_F(InvitiDettatiTest, WithoutIdentityNothingIsAsked) {
  Client vuoto = test::apri(config_di_prova());
  // Connected to the same service on purpose: a request from this client would appear in viste(),
  // so the empty log shows that none was made.
  test_engine(vuoto).net = trasporto::prova::client_per(s.servizio.indirizzo(), s.servizio.ca_pem());
  EXPECT_EQ(start_dictated_invite(vuoto, "Ada", kAdesso).error().codice(), Codice::non_registrato);
  EXPECT_EQ(plain_invite_text(vuoto, "Ada", kAdesso).error().codice(), Codice::non_registrato);
  EXPECT_TRUE(s.servizio.stato().controlli().viste().empty());
}

}  // namespace
}  // namespace qv::client::test
