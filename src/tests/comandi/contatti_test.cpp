// The contact, privacy and device commands through the dispatcher, with the core on the test
// service: linking, the account and its devices, names, invites on the service's clock, safety
// numbers, requests, the log's alarm and the relay setting.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "comandi/con_servizio.hpp"
#include "comandi/stati_dei_messaggi.hpp"
#include "media/scomparsa.hpp"
#include "qv/client/facciata/chiavi_locali.hpp"
#include "qv/client/facciata/identita_propria.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

namespace json = protocol::json;
using namespace std::chrono_literals;

// 24 × 60 × 60 × 1000 = 86,400,000. The tests below compare invite ends to the millisecond on the
// service's clock, so lengths in days have to be exact multiples of this.
constexpr std::uint64_t kGiornoMs = 86'400'000;

// The order of the arguments, text first and part second, is the one EXPECT_PRED2 uses below; that
// macro prints both values when the check fails. An empty part is found in any text.
bool contiene(const std::string& testo, std::string_view parte) { return testo.find(parte) != std::string::npos; }

// Scans the raw answer instead of parsing it: the 8 skipped characters are the length of "code":"
// and the result runs up to the next quote. An answer with {"code":"policy"} gives policy. A
// refusal that carries only an "error" sentence gives the empty string, which is why those answers
// are compared whole.
std::string codice_dell_errore(const std::string& risposta) {
  const auto inizio = risposta.find("\"code\":\"");
  if (inizio == std::string::npos) return "";
  const auto da = inizio + 8;
  return risposta.substr(da, risposta.find('"', da) - da);
}

// A text as a JSON string.
std::string json_text(std::string_view testo) {
  std::string fuori = "\"";
  for (const char c : testo) {
    // The cast matters where char is signed: the bytes of a UTF-8 sequence would then be negative,
    // fall below 0x20 and be escaped as if they were control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      fuori += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
      continue;
    }
    if (c == '"' || c == '\\') fuori += '\\';
    fuori += c;
  }
  return fuori + "\"";
}

using Collegamento = ConServizio;

TEST_F(Collegamento, TheCommandsLinkThisPcAndThenShowTheAccountAndItsDevices) {
  // Asked before linking, so that the same command's full answer further down can be put down to
  // the link.
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_me")), "non_registrato");
  const auto codice = testo(ok("qv_client_prepare_device_link"));
  ASSERT_TRUE(codice.starts_with("qvlink2:")) << codice;

  // The fingerprint the other device shows, whatever the case and blanks of the code typed.
  const auto impronta = testo(ok("qv_device_link_fingerprint", R"({"code":")" + codice + "\"}"));
  // Two groups of four characters with a blank at index 4 make 4 + 1 + 4 = 9.
  ASSERT_EQ(impronta.size(), 9u);
  EXPECT_EQ(impronta[4], ' ');
  // The whole code is raised to capitals, its prefix included. The \n added behind it sits in a
  // raw string, so it is a JSON escape and becomes a line break only when the command decodes its
  // body.
  std::string maiuscolo = codice;
  for (auto& c : maiuscolo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(testo(ok("qv_device_link_fingerprint", R"({"code":"  )" + maiuscolo + R"( \n"})")), impronta);

  // Before the envelope: null, and it may be asked again.
  EXPECT_EQ(chiama("qv_client_complete_device_link"), R"(ok {"ok":null})");
  // The second call shows that asking too early does not use up the waiting code: the link made
  // just below still completes with it.
  EXPECT_EQ(chiama("qv_client_complete_device_link"), R"(ok {"ok":null})");
  ASSERT_TRUE(primo.collega(codice));
  const auto indirizzo = protocol::address_to_text(primo.indirizzo());
  EXPECT_EQ(testo(ok("qv_client_complete_device_link")), indirizzo);
  EXPECT_EQ(chiama("qv_client_is_registered"), R"(ok {"ok":true})");

  EXPECT_EQ(chiama("qv_client_me"), R"(ok {"ok":{"address":")" + indirizzo + R"(","username":"ada"}})");
  // The id is read first because the rows are matched against it; the loop then requires the flag
  // "questo" to agree with that comparison in both rows.
  const auto questo = testo(ok("qv_client_this_device"));
  // The name this PC is given in its settings is the one its row carries.
  ASSERT_EQ(chiama("qv_client_imposta_questo_dispositivo", R"({"tipo":"altro","modello":"Portatile di Ada"})"),
            R"(ok {"ok":"Portatile di Ada"})");
  const auto dispositivi = ok("qv_client_devices");
  const auto* voci = dispositivi.get_if<json::Value::Array>();
  ASSERT_TRUE(voci);
  ASSERT_EQ(voci->size(), 2u);
  // Counting the matches rules out a list in which no row, or more than one, carries this PC's id;
  // the flag check alone would accept a list where neither row is this one.
  std::size_t nostri = 0;
  for (const auto& voce : *voci) {
    const bool e_questo = testo(membro(voce, "id")) == questo;
    nostri += e_questo ? 1 : 0;
    EXPECT_EQ(membro(voce, "questo").get_if<bool>() != nullptr && *membro(voce, "questo").get_if<bool>(), e_questo);
    // Neither device has been revoked, so the time of revocation has to be a JSON null and not a
    // number such as 0.
    EXPECT_EQ(membro(voce, "revocato_ms").get_if<std::nullptr_t>() != nullptr, true);
    EXPECT_TRUE(*membro(voce, "persona").get_if<bool>());
    if (e_questo) {
      EXPECT_EQ(testo(membro(voce, "modello")), "Portatile di Ada");
    }
  }
  EXPECT_EQ(nostri, 1u);
}

// Three codes are prepared and the middle one is used last. The first has to be dead and the
// second alive although a third came after it, which separates "the last two wait" from "only the
// newest waits".
TEST_F(Collegamento, AtMostTwoCodesWaitAndEachOnlyForItsTime) {
  const auto primo_codice = testo(ok("qv_client_prepare_device_link"));
  const auto secondo = testo(ok("qv_client_prepare_device_link"));
  const auto terzo = testo(ok("qv_client_prepare_device_link"));
  // The first one was let go: its envelope stays unread.
  ASSERT_TRUE(primo.collega(primo_codice));
  EXPECT_EQ(chiama("qv_client_complete_device_link"), R"(ok {"ok":null})");
  EXPECT_EQ(chiama("qv_client_is_registered"), R"(ok {"ok":false})");
  (void)terzo;
  // Runs after the failed attempt on the first code, so it also shows that an envelope left for a
  // dropped code does not disturb the ones still waiting.
  ASSERT_TRUE(primo.collega(secondo));
  EXPECT_EQ(testo(ok("qv_client_complete_device_link")), protocol::address_to_text(primo.indirizzo()));
}

TEST_F(Collegamento, ACodeWithoutAnEnvelopeEndsAfterFiveMinutes) {
  (void)ok("qv_client_prepare_device_link");
  // Five minutes are 300 seconds, so 301 lies one second past the limit. From then on the command
  // answers with an error, no longer with the null that invites asking again.
  orologio->avanza(301s);
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_complete_device_link")), "collegamento_scaduto");
}

// The account is linked in the constructor, so each test of a derived fixture starts registered
// and with its own address at hand. Contacts are written straight to the store, without an
// exchange of messages.
struct Collegato : ConServizio {
  Collegato() { indirizzo = collega(); }
  // A contact "bea" written to the store, with keys all 7 and all 8.
  protocol::Contact bea(std::optional<std::string> nome_mostrato = std::nullopt) {
    // Each call draws a new random address while the username and keys stay the same, so two calls
    // give two different contacts called bea. The checks in these helpers are EXPECT and not
    // ASSERT because a fatal assertion can only stand in a function that returns void.
    protocol::Contact c;
    c.address = {protocol::RealmId::public_realm(), Uuid::random()};
    c.username = "bea";
    c.nome_mostrato = std::move(nome_mostrato);
    c.identity.verifying.fill(7);
    c.identity.dh.fill(8);
    EXPECT_TRUE(store::put_contact(*test_engine(client()).store.lock(), c, 1));
    return c;
  }
  // Someone who wrote first and is still a request, written to the store; their address.
  std::string richiesta(const char* nome) {
    // The flag set below is what makes this person a request; otherwise the record is built like
    // bea's, with other key bytes. The address is returned as text, the form in which the commands
    // take a peer.
    protocol::Contact c;
    c.address = {protocol::RealmId::public_realm(), Uuid::random()};
    c.username = nome;
    c.identity.verifying.fill(3);
    c.identity.dh.fill(4);
    c.richiesta = true;
    EXPECT_TRUE(store::put_contact(*test_engine(client()).store.lock(), c, 1));
    return protocol::address_to_text(c.address);
  }
  // The linked account's own address as text, as collega() returned it.
  std::string indirizzo;
};

using Profilo = Collegato;

TEST_F(Profilo, TheDisplayNameIsCleanedAndANameOfNothingVisibleIsRefused) {
  EXPECT_EQ(chiama("qv_client_mio_nome_mostrato"), R"(ok {"ok":null})");
  // Blanks at the ends go and a run of blanks inside shrinks to one: "  Ada   Rossi \t" is stored
  // as "Ada Rossi", and the answer already carries the cleaned form.
  EXPECT_EQ(chiama("qv_client_imposta_nome_mostrato", R"({"nome":"  Ada   Rossi \t"})"), R"(ok {"ok":"Ada Rossi"})");
  EXPECT_EQ(chiama("qv_client_mio_nome_mostrato"), R"(ok {"ok":"Ada Rossi"})");
  // A zero-width space between two blanks leaves nothing visible. The read that follows shows that
  // the refusal did not overwrite the name already stored.
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_imposta_nome_mostrato", R"({"nome":" \u200b "})")), "nome_vuoto");
  EXPECT_EQ(chiama("qv_client_mio_nome_mostrato"), R"(ok {"ok":"Ada Rossi"})");
}

TEST_F(Profilo, ThisDeviceIsDescribedByItsKindAndModel) {
  // The answer is the name that was kept. For a Mac the detailed model gives way to "Mac", a blank
  // model on Android becomes "Android", and a browser with no model keeps an empty name instead of
  // an invented one. The kind is accepted with blanks and capitals, as " Mac " shows.
  const struct {
    const char* corpo;
    const char* modello;
  } casi[] = {
      {R"({"tipo":" Mac ","modello":"MacBookPro18,1"})", "Mac"},
      {R"({"tipo":"android","modello":"  "})", "Android"},
      {R"({"tipo":"browser","modello":""})", ""},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(chiama("qv_client_imposta_questo_dispositivo", c.corpo), std::string(R"(ok {"ok":")") + c.modello + "\"}")
        << c.corpo;
  }
}

TEST_F(Profilo, WithoutAPhotoNobodySeesOneAndRemovingNothingSucceeds) {
  EXPECT_EQ(chiama("qv_client_stato_foto_profilo"), R"(ok {"ok":{"c_e":false,"chi":"nessuno","foto_versione":0}})");
  EXPECT_EQ(chiama("qv_client_togli_foto_profilo"), R"(ok {"ok":true})");
  // This refusal carries a sentence and no code, so the answer is compared whole.
  EXPECT_EQ(chiama("qv_client_chi_vede_la_mia_foto", R"({"chi":"chiunque"})"), R"(ok {"error":"questa scelta non esiste"})");
  // The choice is accepted even though there is no photo, but the state read next still says
  // "nessuno": without a photo nobody sees one, whatever was chosen.
  EXPECT_EQ(chiama("qv_client_chi_vede_la_mia_foto", R"({"chi":"contatti"})"), R"(ok {"ok":true})");
  EXPECT_EQ(chiama("qv_client_stato_foto_profilo"), R"(ok {"ok":{"c_e":false,"chi":"nessuno","foto_versione":0}})");
}

TEST_F(Profilo, WhoMayCallAndAddMeAreTwoSeparateChoicesOfThreeExactWords) {
  // The groups setting is read before the calls setting is changed and compared afterwards, so the
  // check holds whatever its starting value is and fails if one choice writes over the other.
  const auto gruppi = chiama("qv_client_chi_puo_aggiungermi_ai_gruppi");
  // A capital, a leading blank and the empty text are all refused: these words are neither trimmed
  // nor folded to lower case, unlike the kind of device above.
  for (const auto* sbagliata : {"Chiunque", " chiunque", ""}) {
    EXPECT_EQ(chiama("qv_client_set_chi_puo_chiamarmi", std::string(R"({"chi":")") + sbagliata + "\"}"),
              R"(ok {"error":"questa scelta non esiste"})");
  }
  for (const auto* parola : {"chiunque", "nessuno", "conosciuti"}) {
    EXPECT_EQ(chiama("qv_client_set_chi_puo_chiamarmi", std::string(R"({"chi":")") + parola + "\"}"), R"(ok {"ok":true})");
    EXPECT_EQ(chiama("qv_client_chi_puo_chiamarmi"), std::string(R"(ok {"ok":")") + parola + "\"}");
  }
  EXPECT_EQ(chiama("qv_client_chi_puo_aggiungermi_ai_gruppi"), gruppi);
  EXPECT_EQ(chiama("qv_client_set_chi_puo_aggiungermi_ai_gruppi", R"({"chi":"chiunque"})"), R"(ok {"ok":true})");
  EXPECT_EQ(chiama("qv_client_chi_puo_aggiungermi_ai_gruppi"), R"(ok {"ok":"chiunque"})");
}

TEST_F(Profilo, TheContactListsAreCleanedAsTheyAreStoredAndReadBack) {
  const auto b = protocol::address_to_text(bea().address);
  // Of six entries two survive. "amici" loses its extra blanks, the repeated member, the empty
  // one, the one with a control character and the unknown field; ["lavoro"] is the short form of a
  // list with only an id. An id with a blank, an entry without an id, a second "amici" and the
  // number 7 are dropped.
  const std::string liste = R"([{"id":"amici","nome":"  Gli   amici ","membri":[")" + b + R"(",")" + b +
                            R"(","","x\u0001"],"altro":1},["lavoro"],{"id":"no spazi"},{"nome":"senza id"},)" +
                            R"({"id":"amici"},7])";
  EXPECT_EQ(chiama("qv_client_set_liste", R"({"liste":)" + json_text(liste) + "}"), R"(ok {"ok":2})");
  EXPECT_EQ(chiama("qv_client_liste"),
            R"(ok {"ok":[{"id":"amici","membri":[")" + b + R"("],"nome":"Gli amici"},{"id":"lavoro","membri":[],"nome":""}]})");
  EXPECT_EQ(chiama("qv_client_set_liste", R"({"liste":"{}"})"), R"(ok {"error":"l'elenco delle liste non si legge"})");
  // 524,289 is 512 × 1024 + 1. A text of blanks is no list either, yet the answer names the size
  // and not the reading, so the size is judged first.
  EXPECT_EQ(chiama("qv_client_set_liste", R"({"liste":")" + std::string(524'289, ' ') + "\"}"),
            R"(ok {"error":"l'elenco delle liste e' troppo grande"})");
  // An empty array is a valid value and replaces what was stored, unlike the object {} above,
  // which is refused as unreadable.
  EXPECT_EQ(chiama("qv_client_set_liste", R"({"liste":"[]"})"), R"(ok {"ok":0})");
  EXPECT_EQ(chiama("qv_client_liste"), R"(ok {"ok":[]})");
}

struct Inviti : Collegato {
  // The digest of the invite given last.
  std::string ultimo_digest() {
    // Takes the last entry of the list, so it has to be called right after the invite it is meant
    // for and before another one is made. With no invites it records a failure and returns an
    // empty text, so back() is never called on an empty list.
    auto dati = qv::client::invites_given(client());
    EXPECT_TRUE(dati && !dati->empty());
    return dati && !dati->empty() ? dati->back().digest : "";
  }
  protocol::Invite invito_del_link(const json::Value& risposta) {
    // Decodes in two steps, from the shared link to the canonical text and from there to the
    // invite. A step that fails is recorded, and the test goes on with an empty value instead of
    // reading a result that is not there.
    const auto link = testo(membro(risposta, "link"));
    EXPECT_TRUE(link.starts_with("https://l.morvane.app/i#")) << link;
    auto canonico = protocol::parse_shared_link(link);
    EXPECT_TRUE(canonico) << link;
    auto invito = protocol::parse_invite(canonico.value_or(""));
    EXPECT_TRUE(invito) << link;
    return invito.value_or(protocol::Invite{});
  }
  std::string revocabile(std::uint64_t durata_ms, std::uint32_t usi = 0) {
    // Returns the raw answer and not the decoded value, because some callers expect a refusal. The
    // label is fixed; only the duration and the number of uses vary.
    return chiama("qv_client_invito_revocabile", R"({"etichetta":"per Bruno","durata_ms":)" + std::to_string(durata_ms) +
                                                     R"(,"usi_massimi":)" + std::to_string(usi) + "}");
  }
};

TEST_F(Inviti, TheCodeToShowIsShownAgainAndItsKeyDiesWithItsText) {
  const auto prima = ok("qv_client_codice_da_mostrare");
  EXPECT_EQ(membro(prima, "chiave_dell_account").get_if<bool>() != nullptr, true);
  const auto* righe = membro(membro(prima, "quadretto"), "righe").get_if<json::Value::Array>();
  ASSERT_TRUE(righe);
  // The code is a square: its side has to equal the number of its rows.
  EXPECT_EQ(*membro(membro(prima, "quadretto"), "lato").get_if<std::uint64_t>(), righe->size());
  const auto invito = invito_del_link(prima);
  EXPECT_EQ(invito.expires_at_ms, orologio->unix_ms() + kGiornoMs);
  // The clock has not moved, so the second answer must equal the first as a whole: link, square
  // and end.
  EXPECT_EQ(ok("qv_client_codice_da_mostrare"), prima);
  const auto digest = ultimo_digest();

  // A client that ignores the text's end and presents the key a day later is refused.
  orologio->avanza(std::chrono::milliseconds(kGiornoMs - 1));
  EXPECT_PRED2(contiene, usa_invito(digest), "ammesso");
  orologio->avanza(1ms);
  EXPECT_PRED2(contiene, usa_invito(digest), "scaduto");
}

TEST_F(Inviti, AReplacedCodesKeyIsWithdrawnAtTheService) {
  const auto prima = ok("qv_client_codice_da_mostrare");
  // The digest is kept before the second code is made, because ultimo_digest() would then give the
  // new one.
  const auto digest = ultimo_digest();
  // With less than five minutes left a new code is made, and the old key opens nothing more.
  orologio->avanza(std::chrono::milliseconds(kGiornoMs - 200'000));
  const auto dopo = ok("qv_client_codice_da_mostrare");
  EXPECT_NE(testo(membro(dopo, "link")), testo(membro(prima, "link")));
  EXPECT_PRED2(contiene, usa_invito(digest), "reciso");
  EXPECT_PRED2(contiene, usa_invito(ultimo_digest()), "ammesso");
}

TEST_F(Inviti, ARevocableInviteAndItsTextEndTogether) {
  // 30 × 86,400,000 = 2,592,000,000, more than a signed 32-bit number holds, so the product is
  // computed and kept in 64 bits.
  constexpr std::uint64_t kTrentaGiorni = 30 * kGiornoMs;
  const auto trenta = ok("qv_client_invito_revocabile",
                         R"({"etichetta":"per Bruno","durata_ms":)" + std::to_string(kTrentaGiorni) + R"(,"usi_massimi":0})");
  EXPECT_EQ(invito_del_link(trenta).expires_at_ms, orologio->unix_ms() + kTrentaGiorni);
  // False here and true for the code to show. The type is tested before the value is read, so a
  // missing flag fails the check instead of dereferencing null.
  EXPECT_EQ(membro(trenta, "chiave_dell_account").get_if<bool>() != nullptr &&
                !*membro(trenta, "chiave_dell_account").get_if<bool>(),
            true);
  const auto di_trenta = ultimo_digest();
  // A duration of 0 is not an invite that is already over: it gives one day, as the end checked
  // next shows.
  const auto un_giorno = ok("qv_client_invito_revocabile", R"({"etichetta":"","durata_ms":0,"usi_massimi":0})");
  EXPECT_EQ(invito_del_link(un_giorno).expires_at_ms, orologio->unix_ms() + kGiornoMs);
  const auto di_un_giorno = ultimo_digest();

  orologio->avanza(std::chrono::milliseconds(kGiornoMs));
  EXPECT_PRED2(contiene, usa_invito(di_un_giorno), "scaduto");
  // With the day already passed this makes 1 + 28 = 29 days, so the thirty-day invite must still
  // be admitted after the one-day invite has run out.
  orologio->avanza(std::chrono::milliseconds(28 * kGiornoMs));
  EXPECT_PRED2(contiene, usa_invito(di_trenta), "ammesso");
}

TEST_F(Inviti, TheLimitsAreCheckedBeforeAnythingIsRegistered) {
  // Counts the registrations that reached the service, which shows whether a refusal was decided
  // before anything was sent. The list is held in a local so that both iterators come from the
  // same container.
  const auto registrati = [&] {
    const auto viste = servizio.stato().controlli().viste();
    return std::count(viste.begin(), viste.end(), "POST /v1/access/invito");
  };
  const auto prima = registrati();
  // Each call is one step over a limit: 2,592,000,001 ms is thirty days and one millisecond, and
  // 1,001 uses is one more than 1,000. Both limits together are accepted below, so they are
  // inclusive.
  EXPECT_EQ(revocabile(2'592'000'001), R"(ok {"error":"durata o tetto fuori da quelli offerti"})");
  EXPECT_EQ(revocabile(1, 1'001), R"(ok {"error":"durata o tetto fuori da quelli offerti"})");
  EXPECT_EQ(registrati(), prima);
  EXPECT_TRUE(revocabile(2'592'000'000, 1'000).starts_with(R"(ok {"ok":{"chiave_dell_account":false,"link":")"));
  // Exactly one more than before. This also shows that the counter sees registrations at all,
  // without which the unchanged count after the refusals would mean nothing.
  EXPECT_EQ(registrati(), prima + 1);
}

TEST_F(Inviti, TheDoorLinksRegisterNothing) {
  const auto registrati = [&] {
    const auto viste = servizio.stato().controlli().viste();
    return std::count(viste.begin(), viste.end(), "POST /v1/access/invito");
  };
  // The count is compared with this starting value and not with zero, so registrations made before
  // the test body do not matter.
  const auto prima = registrati();
  EXPECT_EQ(chiama("qv_client_link_per_una_persona"), R"(ok {"ok":{"attiva":false,"link":null}})");
  EXPECT_EQ(chiama("qv_client_inviti_dati"), R"(ok {"ok":[]})");
  // The bodies are complete, and the answer is still the code "policy": these links are refused as
  // a kind, without reaching the service.
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_link_per_molti", R"({"usi":3,"durata_ms":1000})")), "policy");
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_link_senza_limite", R"({"scelta_apposta":true})")), "policy");
  EXPECT_EQ(registrati(), prima);
}

TEST_F(Inviti, TheInvitesGivenAreListedCheckedAndRevoked) {
  (void)revocabile(2 * kGiornoMs, 3);
  const auto digest = ultimo_digest();
  const auto elenco = chiama("qv_client_inviti_dati");
  // The fragment relies on the keys of the answer being in alphabetical order with these three
  // next to each other, so a new key sorted between them would break the check although the values
  // were right.
  EXPECT_TRUE(contiene(elenco, R"("bottone":"recidi","chiude":"giorni","digest":")" + digest)) << elenco;
  const auto stato = chiama("qv_client_stato_invito", R"({"digest":")" + digest + "\"}");
  EXPECT_TRUE(contiene(stato, R"("entrati":0)")) << stato;
  // Two different refusals: "ABC" does not have the form of a digest, while sixty-four letters a
  // have the form but belong to no invite of this account.
  EXPECT_EQ(chiama("qv_client_stato_invito", R"({"digest":"ABC"})"), R"(ok {"error":"non e' il digest di un link dato"})");
  EXPECT_EQ(chiama("qv_client_revoca_invito", R"({"digest":")" + std::string(64, 'a') + "\"}"),
            R"(ok {"error":"non e' un link dato da questo account"})");
  EXPECT_EQ(chiama("qv_client_revoca_invito", R"({"digest":")" + digest + "\"}"), R"(ok {"ok":true})");
  // Revoking has to reach the service and not just clear the local list, so the key is tried there
  // before the list is checked.
  EXPECT_PRED2(contiene, usa_invito(digest), "reciso");
  EXPECT_EQ(chiama("qv_client_inviti_dati"), R"(ok {"ok":[]})");
}

TEST_F(Inviti, APastedInviteIsPreviewedAndOnesOwnIsRefused) {
  const auto mio = testo(membro(ok("qv_client_my_invite_senza_nome"), "link"));
  // The blanks around the link are tolerated. One's own invite can be previewed; only accepting it
  // is refused.
  const auto anteprima = chiama("qv_client_preview_invite", R"({"testo":" )" + mio + R"( "})");
  EXPECT_TRUE(anteprima.starts_with(R"(ok {"ok":{"impronta":")")) << anteprima;
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_accept_invite", R"({"testo":")" + mio + "\"}")), "invito_e_tuo");
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_preview_invite", R"({"testo":")" + std::string(4097, 'a') + "\"}")),
            "link_non_valido");
  // Without a text the command falls back on the invite set aside earlier. There is none here, so
  // it answers with an error, and forgetting it answers false because there was nothing to forget.
  EXPECT_EQ(chiama("qv_client_accept_invite", "{}"), R"(ok {"error":"nessun invito messo da parte"})");
  EXPECT_EQ(chiama("desktop_dimentica_invito_messo_da_parte"), R"(ok {"ok":false})");
}

TEST_F(Inviti, TheDigitsToDictateAreShownAgainAndTypedOnesAreCheckedBeforeAsking) {
  EXPECT_EQ(chiama("qv_client_tentativi_dettati_rimasti"), R"(ok {"ok":null})");
  EXPECT_EQ(chiama("qv_client_detta_invito"), R"(ok {"ok":true})");
  const auto cifre = ok("qv_client_cifre_da_dettare");
  const auto testo_cifre = testo(membro(cifre, "cifre"));
  // Nine digits and two separating characters make 11.
  ASSERT_EQ(testo_cifre.size(), 11u);
  EXPECT_EQ(*membro(cifre, "tentativi").get_if<std::uint64_t>(), 10u);
  // The dictation's five minutes run on the engine's own clock.
  EXPECT_GE(*membro(cifre, "scade_ms").get_if<std::uint64_t>(), orologio->unix_ms() + 300'000);
  // Asking again gives the same digits, end and attempts: showing them neither starts a new
  // dictation nor uses up an attempt.
  EXPECT_EQ(ok("qv_client_cifre_da_dettare"), cifre);
  EXPECT_EQ(chiama("qv_client_tentativi_dettati_rimasti"), R"(ok {"ok":10})");

  std::string sbagliate = testo_cifre;
  // Changes only the last digit, by one: 4 becomes 5, and 9 wraps to 0 so that the character stays
  // a digit. The count is still right, so the refusal has to come from the digits not agreeing
  // with each other, while the two texts below fail on their count.
  sbagliate.back() = sbagliate.back() == '9' ? '0' : static_cast<char>(sbagliate.back() + 1);
  auto digitate = [&](std::string t) { return codice_dell_errore(chiama("qv_client_accetta_cifre_dettate", R"({"testo":")" + t + "\"}")); };
  EXPECT_EQ(digitate(sbagliate), "cifra_non_torna");
  EXPECT_EQ(digitate(std::string(97, '1')), "cifre_non_sono_nove");
  EXPECT_EQ(digitate("12345"), "cifre_non_sono_nove");
}

// Uses the bare shell without the fixture of the service, so the answers depend on the typed text
// alone.
TEST(CifreReggono, ATypedTextIsToldApartWithoutTheCore) {
  GuscioDiProva guscio;
  const struct {
    std::string testo;
    std::string atteso;
  } casi[] = {
      {"", R"({"cifre_accese":false,"codice":"cifre_non_sono_nove","collegamento":false,"di_gruppo":false,"link_acceso":false,"quante":0,"reggono":false,"strada":null})"},
      {"qvlink2:abcd", R"({"cifre_accese":false,"codice":"cifre_non_sono_nove","collegamento":true,"di_gruppo":false,"link_acceso":false,"quante":1,"reggono":false,"strada":"link"})"},
      {std::string(5000, 'x') + "QVG2", R"({"cifre_accese":false,"codice":null,"collegamento":false,"di_gruppo":true,"link_acceso":false,"quante":0,"reggono":false,"strada":null})"},
      {std::string(9000, 'x') + "qvg1", R"({"cifre_accese":false,"codice":null,"collegamento":false,"di_gruppo":false,"link_acceso":false,"quante":0,"reggono":false,"strada":null})"},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(guscio.chiama("qv_cifre_reggono", R"({"testo":")" + c.testo + "\"}"), "ok {\"ok\":" + c.atteso + "}")
        << c.testo.substr(0, 20);
  }
}

using NumeroDiSicurezza = Collegato;

// Works out the same number with a separate Python script, so the command is checked against a
// second implementation and not against itself. If the script fails the text is empty or
// different, and the comparison in the test fails with it.
std::string python_safety_number(const std::string& a, const Bytes& ka, const std::string& b, const Bytes& kb) {
  // The command line goes through a shell, so the addresses stand in single quotes; the keys are
  // in hex and need none. The interpreter and the folder of the tests are macros set by the build.
  const std::string comando = std::string(QV_PYTHON) + " " + QV_DESKTOP_TESTS + "/comandi/numero_di_sicurezza.py '" + a +
                              "' " + to_hex(ka) + " '" + b + "' " + to_hex(kb);
  // The pointer closes the pipe on every way out. When popen fails it is null: the deleter is then
  // not called, the reading loop does not run and the result is an empty text.
  std::unique_ptr<FILE, int (*)(FILE*)> uscita(popen(comando.c_str(), "r"), pclose);
  std::string testo;
  char blocco[256];
  while (uscita && fgets(blocco, sizeof blocco, uscita.get())) testo += blocco;
  while (!testo.empty() && testo.back() == '\n') testo.pop_back();
  return testo;
}

Bytes chiavi(const protocol::IdentityPublic& identita) {
  // The verifying key comes first and the dh key second. The script receives the two as one run of
  // bytes, so swapping them would give it a different input.
  Bytes fuori(identita.verifying.begin(), identita.verifying.end());
  fuori.insert(fuori.end(), identita.dh.begin(), identita.dh.end());
  return fuori;
}

TEST_F(NumeroDiSicurezza, BothSidesGetTheSameSixtyDigitsAndOnlyTheRightNumberVerifies) {
  const auto contatto = bea();
  const auto peer = protocol::address_to_text(contatto.address);
  const auto nostra = qv::client::own_account_key(client());
  ASSERT_TRUE(nostra);

  const auto numero = testo(ok("qv_client_safety_number", R"({"peer":")" + peer + "\"}"));
  // Sixty digits in twelve groups of five, with eleven blanks between them: 60 + 11 = 71.
  EXPECT_EQ(numero.size(), 71u);
  EXPECT_EQ(numero, python_safety_number(protocol::address_to_text(nostra->address), chiavi(nostra->identity), peer,
                                         chiavi(contatto.identity)));
  // The same two parties with their places swapped. Both people have to read the same digits, so
  // the result must not depend on who asks.
  EXPECT_EQ(numero, python_safety_number(peer, chiavi(contatto.identity), protocol::address_to_text(nostra->address),
                                         chiavi(nostra->identity)));

  auto conferma = [&](std::string typed) {
    return chiama("qv_client_conferma_numero", R"({"peer":")" + peer + R"(","numero":")" + typed + "\"}");
  };
  std::string col_trattino = numero;
  // Index 5 is the first blank between groups. All sixty digits are still right, yet the hyphen is
  // refused, while the number without any blanks is accepted further down.
  col_trattino[5] = '-';
  std::string sbagliato = numero;
  // Changes the first digit to a different one whatever it was: 0 becomes 1 and anything else
  // becomes 0.
  sbagliato[0] = sbagliato[0] == '0' ? '1' : '0';
  EXPECT_EQ(conferma(col_trattino), R"(ok {"ok":false})");
  EXPECT_EQ(conferma(sbagliato), R"(ok {"ok":false})");
  std::string senza_spazi;
  for (char c : numero) {
    if (c != ' ') senza_spazi += c;
  }
  EXPECT_EQ(conferma(senza_spazi), R"(ok {"ok":true})");
  // The mark can be taken away by hand but not set by hand: true is refused, false is accepted,
  // and only typing the number sets it. Confirming again after the removal shows that the removal
  // is not final.
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_set_verified", R"({"peer":")" + peer + R"(","verified":true})")),
            "spunta_solo_col_numero");
  EXPECT_EQ(chiama("qv_client_set_verified", R"({"peer":")" + peer + R"(","verified":false})"), R"(ok {"ok":true})");
  EXPECT_EQ(conferma(numero), R"(ok {"ok":true})");
  const auto sconosciuto = protocol::address_to_text({protocol::RealmId::public_realm(), Uuid::random()});
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_safety_number", R"({"peer":")" + sconosciuto + "\"}")),
            "contatto_sconosciuto");
}

using AllarmeDalComando = Collegato;

// The first alarm of the log stays shown until the user clears it; a second one never replaces it.
TEST_F(AllarmeDalComando, TheFirstAlarmIsShownUntilClearedAndTheListsHealthIsToldWhole) {
  EXPECT_EQ(chiama("qv_client_kt_alarm"), R"(ok {"ok":null})");
  {
    // The braces end the hold on the store before the next command, which has to read the alarm
    // from it.
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::kt_alarm_set_once(*store, "primo"));
    // The second write also reports success, so its result does not tell whether the text was
    // kept; the answer "primo" below does.
    ASSERT_TRUE(store::kt_alarm_set_once(*store, "secondo"));
  }
  EXPECT_EQ(chiama("qv_client_kt_alarm"), R"(ok {"ok":"primo"})");
  EXPECT_EQ(chiama("qv_client_clear_kt_alarm"), R"(ok {"ok":true})");
  EXPECT_EQ(chiama("qv_client_kt_alarm"), R"(ok {"ok":null})");

  const auto salute = ok("qv_client_salute_dell_elenco");
  // The expected value is worked out from the same answer, so the check holds whatever state the
  // list is in: there is something to tell when the list has expired, is frozen or has expired
  // delegations. Delegations that are merely due for renewal do not count.
  const bool da_dire = *membro(salute, "elenco_scaduto").get_if<bool>() || *membro(salute, "congelato").get_if<bool>() ||
                       !membro(salute, "deleghe_scadute").get_if<json::Value::Array>()->empty();
  EXPECT_EQ(*membro(salute, "da_dire").get_if<bool>(), da_dire);
  EXPECT_TRUE(membro(salute, "versione").get_if<std::uint64_t>());
  EXPECT_TRUE(membro(salute, "deleghe_da_rinnovare").get_if<json::Value::Array>());
}

using SoloConPermessoDalComando = Collegato;

// Permission-only contact needs doors and permissions, which are not active here: it can only be
// told as off, and turning it on is refused before the service hears of it.
TEST_F(SoloConPermessoDalComando, ItIsToldOffAndTurningItOnIsRefused) {
  const auto stato = ok("qv_client_solo_chi_ha_un_mio_permesso");
  EXPECT_EQ(*membro(stato, "acceso").get_if<bool>(), false);
  // What stands in the way is told only once it could be worked out.
  if (!*membro(stato, "verificato").get_if<bool>()) {
    EXPECT_TRUE(membro(stato, "ostacolo").get_if<std::nullptr_t>());
  }
  // Clears the requests recorded while the account was being linked, so that the empty list below
  // speaks only of the command that follows.
  servizio.stato().controlli().azzera();
  const auto acceso = chiama("qv_client_imposta_solo_chi_ha_un_mio_permesso", R"({"acceso":true})");
  EXPECT_EQ(codice_dell_errore(acceso), "policy") << acceso;
  EXPECT_TRUE(contiene(acceso, "la fase 2 del primo contatto")) << acceso;
  EXPECT_TRUE(servizio.stato().controlli().viste().empty());
  EXPECT_EQ(*membro(ok("qv_client_solo_chi_ha_un_mio_permesso"), "acceso").get_if<bool>(), false);
}

using RichiesteDalComando = Collegato;

// A person who wrote first stays a request until the user decides; a refusal keeps the person
// refused, so refusing again answers true and empties what came since.
TEST_F(RichiesteDalComando, ARequestIsAcceptedOrRefusedOnceAndOnlyARequestIs) {
  const auto dora = richiesta("dora");
  const auto ugo = richiesta("ugo");
  const auto amica = protocol::address_to_text(bea().address);
  const auto estraneo = protocol::address_to_text({protocol::RealmId::public_realm(), Uuid::random()});
  const std::string vero = R"(ok {"ok":true})", falso = R"(ok {"ok":false})";
  // The steps run in this order on the same contacts, and each depends on those before it. Dora
  // can be accepted only once and, once accepted, no longer refused; ugo can be refused again. Bea
  // was never a request and the stranger is not in the store: both give false and not an error.
  const struct {
    const char* comando;
    std::string peer;
    std::string risposta;
  } passi[] = {
      {"qv_client_accetta_richiesta", dora, vero},
      {"qv_client_accetta_richiesta", dora, falso},
      {"qv_client_rifiuta_richiesta", dora, falso},
      {"qv_client_rifiuta_richiesta", ugo, vero},
      {"qv_client_rifiuta_richiesta", ugo, vero},
      {"qv_client_accetta_richiesta", amica, falso},
      {"qv_client_rifiuta_richiesta", amica, falso},
      {"qv_client_rifiuta_richiesta", estraneo, falso},
  };
  for (const auto& p : passi) {
    EXPECT_EQ(chiama(p.comando, R"({"peer":")" + p.peer + "\"}"), p.risposta) << p.comando << " " << p.peer;
  }
  // The accepted person is an ordinary chat; the refused one leaves the list.
  const auto elenco = chiama("qv_client_conversations");
  EXPECT_TRUE(contiene(elenco, dora));
  EXPECT_FALSE(contiene(elenco, R"("richiesta":true)"));
  EXPECT_FALSE(contiene(elenco, ugo));
  // A text that is not an address is an error with a code, unlike a valid address that belongs to
  // nobody, which answered false above.
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_accetta_richiesta", R"({"peer":"non un indirizzo"})")), "backup");
  // Doors and permissions are not active here, whatever was decided.
  EXPECT_EQ(chiama("qv_client_primo_contatto_attivo"), falso);
}

TEST_F(RichiesteDalComando, ANicknameIsCleanedAndOneOfNothingVisibleClearsIt) {
  const auto peer = protocol::address_to_text(bea().address);
  const auto soprannome = [&](std::string_view nome) {
    return chiama("qv_client_imposta_soprannome", R"({"peer":")" + peer + R"(","nome":)" + json_text(nome) + "}");
  };
  EXPECT_EQ(soprannome("  la   vicina \t"), R"(ok {"ok":"la vicina"})");
  // Read from the store and not through a command, to show that the cleaned form is what was saved
  // and not just what was answered.
  EXPECT_EQ(store::get_contact(*test_engine(client()).store.lock(), peer).value()->soprannome, "la vicina");
  EXPECT_EQ(soprannome(" \u200b "), R"(ok {"ok":""})");
  // A cleared nickname is absent from the record and not stored as an empty text, although the
  // command answers with an empty one.
  EXPECT_FALSE(store::get_contact(*test_engine(client()).store.lock(), peer).value()->soprannome);
  const auto estraneo = protocol::address_to_text({protocol::RealmId::public_realm(), Uuid::random()});
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_imposta_soprannome", R"({"peer":")" + estraneo + R"(","nome":"x"})")),
            "contatto_sconosciuto");
}

using RiservatezzaDalComando = Collegato;

// The request of no screenshots is told only to someone who is no longer a request.
TEST_F(RiservatezzaDalComando, NoScreenshotsIsAskedOnlyOfAnAcceptedChat) {
  const auto dora = richiesta("dora");
  // The request is set by username and read back by address. The read after the refusal shows that
  // nothing was left half set on either side.
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_set_niente_schermate", R"({"peer_username":"dora","attivo":true})")),
            "richiesta_da_accettare");
  EXPECT_EQ(chiama("qv_client_niente_schermate", R"({"peer_canonical":")" + dora + "\"}"),
            R"(ok {"ok":{"attivo":false,"mio":false,"suo":false}})");
}

// An unreadable relay setting is told as the failure it is, never as "off": calls and direct
// transfers would otherwise go peer to peer against the user's choice.
TEST_F(RiservatezzaDalComando, TheRelaySettingIsReadBackAndAnUnreadableOneIsAnError) {
  EXPECT_EQ(chiama("qv_client_passa_dal_server"), R"(ok {"ok":false})");
  // The setting has to be saved before the statement below can damage it: an UPDATE changes only a
  // row that exists, and without one the test would read a plain default.
  EXPECT_EQ(chiama("qv_client_set_passa_dal_server", R"({"si":true})"), R"(ok {"ok":true})");
  EXPECT_EQ(chiama("qv_client_passa_dal_server"), R"(ok {"ok":true})");
  // Replaces the saved value with a single zero byte, bypassing the command, so that the next read
  // finds a value it cannot make sense of.
  ASSERT_TRUE(test_engine(client()).store.lock()->connection().exec(
      "UPDATE meta SET v = x'00' WHERE k = 'passa_dal_server'"));
  const auto guasto = chiama("qv_client_passa_dal_server");
  // Both checks are needed: the answer must not hold any "ok" value, true or false, and it must
  // carry a code by which the window can tell the failure.
  EXPECT_FALSE(contiene(guasto, R"({"ok":)")) << guasto;
  EXPECT_FALSE(codice_dell_errore(guasto).empty()) << guasto;
}

using Recisi = Collegato;

TEST_F(Recisi, ASeveredContactIsListedForThirtyDaysAndCanBeRestoredOnce) {
  // The display name is a lone zero-width space. Written straight to the store it skips the
  // cleaning of the commands, and the list below has to give it as null and not as a name nobody
  // can see.
  const auto peer = R"({"peer":")" + protocol::address_to_text(bea("\u200b").address) + "\"}";

  EXPECT_EQ(chiama("qv_client_recidi_contatto", peer), R"(ok {"ok":true})");
  EXPECT_EQ(chiama("qv_client_recidi_contatto", peer), R"(ok {"ok":false})");
  const auto elenco = ok("qv_client_contatti_recisi");
  const auto* voci = elenco.get_if<json::Value::Array>();
  ASSERT_TRUE(voci);
  ASSERT_EQ(voci->size(), 1u);
  const auto& voce = voci->front();
  EXPECT_EQ(*membro(voce, "giorni_rimasti").get_if<std::uint64_t>(), 30u);
  // The end is compared with the start given in the same row, so the check does not depend on the
  // clock that was used: 30 × 86,400,000 ms lie between them.
  EXPECT_EQ(*membro(voce, "scade_ms").get_if<std::uint64_t>(),
            *membro(voce, "dal_ms").get_if<std::uint64_t>() + 30 * kGiornoMs);
  EXPECT_TRUE(membro(voce, "nome_mostrato").get_if<std::nullptr_t>());

  EXPECT_EQ(chiama("qv_client_discrezione", peer),
            R"(ok {"ok":{"anteprima":null,"chat_bloccata":false,"nascosta":false,"ripristinata":false}})");
  EXPECT_EQ(chiama("qv_client_ripristina_reciso", peer), R"(ok {"ok":"ripristinato"})");
  // The first restoring uses up the record, so the second finds none. It says so with the word
  // "nessuno" and not with an error.
  EXPECT_EQ(chiama("qv_client_ripristina_reciso", peer), R"(ok {"ok":"nessuno"})");
  EXPECT_EQ(chiama("qv_client_contatti_recisi"), R"(ok {"ok":[]})");
  // The account's own address is not among its contacts, so it cannot be severed.
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_recidi_contatto", R"({"peer":")" + indirizzo + "\"}")),
            "contatto_sconosciuto");
}

// The remembered disappearing timers of the desktop go with the conversations they named.
TEST_F(Recisi, ASeveredConversationIsDestroyedAtOnceAndTheExpiryPrunesTheTimers) {
  // Has to come first: the next line takes the Memoria out of the shell's states and dereferences
  // it at once.
  manage_message_states(guscio.stati, nucleo);
  auto& memoria = *guscio.stati.trova<Memoria>();
  // Looks for the chat's digest in the timers file, because that is the form in which a chat is
  // written there. The file is read anew on each call, so the answer is what is on disk now and
  // not what is in memory.
  const auto ricordata = [&](const std::string& peer) {
    const auto chiave = qv::client::local_file_key(client(), "scomparsa");
    return read_text(nucleo->percorsi.scomparsa).find(chat_digest(chiave, TipoDiChat::Persona, peer)) !=
           std::string::npos;
  };
  const auto ora = protocol::address_to_text(bea().address);
  const auto corpo = R"({"peer":")" + ora + "\"}";
  // Not severed yet, so there is nothing to destroy: the answer is false and the contact stays,
  // which is why it can be severed on the next line.
  EXPECT_EQ(chiama("qv_client_elimina_reciso_ora", corpo), R"(ok {"ok":false})");
  ASSERT_EQ(chiama("qv_client_recidi_contatto", corpo), R"(ok {"ok":true})");
  // The timer is saved after the severing, so only the destruction that follows can be what
  // removes it.
  ASSERT_EQ(remember_chat_timer(memoria, TipoDiChat::Persona, ora, 300).codice, 0);
  EXPECT_EQ(chiama("qv_client_elimina_reciso_ora", corpo), R"(ok {"ok":true})");
  EXPECT_FALSE(ricordata(ora));
  EXPECT_EQ(chiama("qv_client_contatti_recisi"), R"(ok {"ok":[]})");
  EXPECT_EQ(chiama("qv_client_elimina_reciso_ora", corpo), R"(ok {"ok":false})");
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_elimina_reciso_ora", R"({"peer":"non un indirizzo"})")),
            "backup");

  protocol::Contact cleo;
  cleo.address = {protocol::RealmId::public_realm(), Uuid::random()};
  cleo.username = "cleo";
  cleo.identity.verifying.fill(9);
  cleo.identity.dh.fill(10);
  ASSERT_TRUE(store::put_contact(*test_engine(client()).store.lock(), cleo, 1));
  const auto recisa = protocol::address_to_text(cleo.address);
  ASSERT_EQ(chiama("qv_client_recidi_contatto", R"({"peer":")" + recisa + "\"}"), R"(ok {"ok":true})");
  ASSERT_EQ(remember_chat_timer(memoria, TipoDiChat::Persona, recisa, 300).codice, 0);
  // A timer for a peer that is no contact at all. It is there to tell the pruning of unknown chats
  // from the expiry of severed ones.
  ASSERT_EQ(remember_chat_timer(memoria, TipoDiChat::Persona, "nessuno", 300).codice, 0);
  // Within its days: still severed and listed, its timer kept; a chat the core does not know
  // loses its own.
  EXPECT_EQ(chiama("qv_client_scadi_recisi"), R"(ok {"ok":0})");
  EXPECT_TRUE(ricordata(recisa));
  EXPECT_FALSE(ricordata("nessuno"));
  EXPECT_NE(chiama("qv_client_contatti_recisi").find(recisa), std::string::npos);
}

// An invite of someone severed names that person, with the record that can still bring them
// back; an invite of anyone else answers nothing.
TEST_F(Recisi, ThePersonSeveredBehindAnInviteIsNamedWithTheirRecord) {
  manage_message_states(guscio.stati, nucleo);
  const auto contatto = bea("Bea");
  const auto peer = protocol::address_to_text(contatto.address);
  // The invite is built by hand from the contact's address and keys, so it points to the same
  // person as the record in the store.
  const auto invito = protocol::invite_to_text({contatto.address, contatto.identity, "Bea", "", 0, std::nullopt});
  const auto controlla = [&](std::string_view testo) {
    return chiama("qv_client_reciso_dell_invito", R"({"testo":)" + json_text(testo) + "}");
  };
  // The person is a contact but not severed, so the answer is null; the same text gives a record
  // after the severing.
  EXPECT_EQ(controlla(invito), R"(ok {"ok":null})");
  ASSERT_EQ(chiama("qv_client_recidi_contatto", R"({"peer":")" + peer + "\"}"), R"(ok {"ok":true})");
  // The second text has blanks in front and a line break behind, as a pasted one may; both have to
  // lead to the same person.
  for (const std::string& testo : {invito, "  " + invito + "\n"}) {
    const auto risposta = ok("qv_client_reciso_dell_invito", R"({"testo":)" + json_text(testo) + "}");
    EXPECT_EQ(*membro(risposta, "peer").get_if<std::string>(), peer);
    EXPECT_EQ(*membro(risposta, "recuperabile").get_if<bool>(), true);
    EXPECT_EQ(*membro(risposta, "da_parte").get_if<bool>(), false);
    EXPECT_EQ(*membro(membro(risposta, "contatto"), "nome_mostrato").get_if<std::string>(), "Bea");
  }
  EXPECT_FALSE(codice_dell_errore(controlla("ciao")).empty());
  ASSERT_EQ(chiama("qv_client_elimina_reciso_ora", R"({"peer":")" + peer + "\"}"), R"(ok {"ok":true})");
  // After the destruction the person is still recognised as severed, so the answer is an object
  // and not null, but nothing is left to bring back: "recuperabile" is false and "contatto" is
  // null.
  const auto distrutto = ok("qv_client_reciso_dell_invito", R"({"testo":)" + json_text(invito) + "}");
  EXPECT_EQ(*membro(distrutto, "recuperabile").get_if<bool>(), false);
  EXPECT_TRUE(membro(distrutto, "contatto").get_if<std::nullptr_t>());
}

// A name kept cut short says so in the list of removed contacts and behind their invite, as
// the chat list says it, for the window to mark it.
TEST_F(Recisi, ARemovedContactsNameCutShortIsToldSoInTheListAndBehindTheInvite) {
  manage_message_states(guscio.stati, nucleo);
  const std::string quaranta = "Beatrice Anna Maria Carolina De Santis R";
  // Guards the sample itself, which has to stay exactly 40 characters long if it is ever edited.
  // The letters are plain ASCII, so bytes and characters are the same number.
  ASSERT_EQ(quaranta.size(), 40u);
  for (const auto& [nome, tagliato] : std::vector<std::pair<std::string, bool>>{{quaranta, true}, {"Bea", false}}) {
    auto contatto = bea(nome);
    // The mark is set by the test and saved in a second write under the same address; the commands
    // are expected to pass it on, not to work it out from the length of the name.
    contatto.nome_tagliato = tagliato;
    ASSERT_TRUE(store::put_contact(*test_engine(client()).store.lock(), contatto, 2));
    const auto peer = protocol::address_to_text(contatto.address);
    ASSERT_EQ(chiama("qv_client_recidi_contatto", R"({"peer":")" + peer + "\"}"), R"(ok {"ok":true})");
    const auto elenco = ok("qv_client_contatti_recisi");
    ASSERT_EQ(elenco.get_if<json::Value::Array>()->size(), 1u);
    const auto& voce = elenco.get_if<json::Value::Array>()->front();
    EXPECT_EQ(*membro(voce, "nome_mostrato").get_if<std::string>(), nome);
    EXPECT_EQ(*membro(voce, "nome_tagliato").get_if<bool>(), tagliato) << nome;
    const auto invito = protocol::invite_to_text({contatto.address, contatto.identity, nome, "", 0, std::nullopt});
    const auto dell_invito = ok("qv_client_reciso_dell_invito", R"({"testo":)" + json_text(invito) + "}");
    EXPECT_EQ(*membro(membro(dell_invito, "contatto"), "nome_tagliato").get_if<bool>(), tagliato) << nome;
    // Empties the list of severed contacts for the next round, which expects to find exactly one
    // entry in it.
    ASSERT_EQ(chiama("qv_client_elimina_reciso_ora", R"({"peer":")" + peer + "\"}"), R"(ok {"ok":true})");
  }
}

TEST_F(Recisi, WhetherANameIsAHiddenChatsIsToldAlikeForAnyName) {
  const auto contatto = bea();
  // The flag is written straight to the store, because it is the state that matters here and not
  // the way it is set.
  protocol::Discrezione nascosta;
  nascosta.nascosta = true;
  ASSERT_TRUE(store::discrezione_set(*test_engine(client()).store.lock(), contatto.address, nascosta));
  // Without a passphrase on this PC nothing can be hidden behind it: every name answers false.
  for (const auto* cercato : {"bea", " BEA ", "qualcun altro", " \u200b "}) {
    EXPECT_EQ(chiama("qv_client_c_e_una_nascosta", std::string(R"({"cercato":")") + cercato + "\"}"), R"(ok {"ok":false})")
        << cercato;
  }
  // The chat really is marked as hidden, so the false answers above do not come from a write that
  // was lost.
  EXPECT_EQ(chiama("qv_client_discrezione", R"({"peer":")" + protocol::address_to_text(contatto.address) + "\"}"),
            R"(ok {"ok":{"anteprima":null,"chat_bloccata":false,"nascosta":true,"ripristinata":false}})");
}

struct DimenticaQuestoDispositivo : Collegato {
  DimenticaQuestoDispositivo() {
    // Replaces the core's hook with a counter, so the tests can tell how often the media were
    // asked to be cleared.
    nucleo->ganci.clear_media_registro = [this] { ++media_svuotati; };
  }
  // This device claims the account key as its own while the service still lists it.
  void come_chi_ha_la_chiave() {
    // Saves the account's verifying key in the store as a key this device holds, which is the
    // state the command has to refuse. The fatal assertions are allowed because the function
    // returns void, but they leave only this function and not the test that called it.
    auto identita = qv::client::load_own_identity(client());
    ASSERT_TRUE(identita);
    ASSERT_TRUE(store::chiave_account_put(*test_engine(client()).store.lock(), identita->keys.verifying, std::nullopt));
  }
  // True while the file marking that the key has to be made anew is on disk.
  bool segno() const { return std::filesystem::exists(nucleo->percorsi.chiave_da_rifare); }
  int media_svuotati = 0;
};

TEST_F(DimenticaQuestoDispositivo, ALinkedDeviceIsEmptiedUnderANewKeyAndCanBeLinkedAgain) {
  EXPECT_EQ(chiama("qv_client_dimentica_questo_dispositivo"), R"(ok {"ok":true})");
  // One run of the command calls the hook twice.
  EXPECT_EQ(media_svuotati, 2);
  // No marker may remain after a completed run; the command leaves a device that is unregistered
  // and can prepare a new code, as the last check shows.
  EXPECT_FALSE(segno());
  EXPECT_EQ(chiama("qv_client_is_registered"), R"(ok {"ok":false})");
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_me")), "non_registrato");
  EXPECT_TRUE(testo(ok("qv_client_prepare_device_link")).starts_with("qvlink2:"));
}

TEST_F(DimenticaQuestoDispositivo, TheKeyHolderIsRefusedAndOnlyAMarkerItMadeGoes) {
  come_chi_ha_la_chiave();
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_dimentica_questo_dispositivo")), "dispositivo_con_la_chiave");
  // The refusal has to leave things as they were: no marker on disk and the account still
  // registered.
  EXPECT_FALSE(segno());
  EXPECT_EQ(chiama("qv_client_is_registered"), R"(ok {"ok":true})");

  // The marker now exists before the command runs. The refusal is the same, but this file has to
  // survive it: only a marker made by the refused run itself may be taken away.
  write_file(nucleo->percorsi.chiave_da_rifare, as_bytes("in corso\n"));
  EXPECT_EQ(codice_dell_errore(chiama("qv_client_dimentica_questo_dispositivo")), "dispositivo_con_la_chiave");
  EXPECT_TRUE(segno());
}

}  // namespace
}  // namespace qv::desktop::test
