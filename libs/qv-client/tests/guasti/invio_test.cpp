/*
 * Runs the sending of queued reports end to end against a test service in the same process, then
 * checks the service's own mailbox directly. A pass takes the reports from the queue folder, pads
 * and seals each one for the service's recipient key, and posts it; the answer decides whether the
 * report is deleted or the pass stops with the rest still queued. The fixture shares one folder,
 * one service and one virtual clock between these steps, and the service's controls impose
 * answers, drop connections or hold requests. Two tests also need the age command on the path to
 * open what was sent.
 */
#include "qv/client/guasti/invio.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "guasti/rapporti_di_prova.hpp"
#include "qv/client/guasti/coda.hpp"
#include "qv/crypto/age.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/servizio/stato.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/test/test_ca.hpp"

namespace qv::client::guasti {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prova::report_at;
using prova::report_of_size;

using prova::read;
using prova::write;

// The sending against the test service, on a virtual clock that only the waits move.
struct InvioDeiGuasti : ::testing::Test {
  servizio::Servizio servizio;
  test::TemporaryFolder tmp;
  fs::path cartella = tmp.path / "guasti";
  boost::asio::io_context io;
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>(
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count()));
  // Holds a factory for HTTPS clients that trust the test service's certificate authority,
  // converted from PEM to DER. The lambda captures its own copies, but servizio and orologio must
  // be declared earlier because the captures read them.
  Spedizione spedizione{[o = orologio, ca = servizio.ca_pem()]() {
                          return trasporto::new_https_client(trasporto::Fiducia{{}, {}, qv::test::der_of_pem(ca)}, o);
                        },
                        orologio};
  // Read from the running service, so what is sealed here can be opened with the identity of its
  // mailbox.
  Key32 destinatario = *crypto::parse_age_recipient(servizio.destinatario_guasti());

  void SetUp() override {
    ASSERT_TRUE(create_report_folders(cartella));
    write(cartella / kScelta, kConsentito);
  }

  template <class T>
  T corri(boost::asio::awaitable<T> lavoro) {
    return esecuzione::corri(io, *orologio, std::move(lavoro), 500ms);
  }
  EsitoDelGiro pass() { return corri(sending_pass(spedizione, cartella, servizio.indirizzo(), destinatario)); }
  std::size_t posts() const {
    std::size_t n = 0;
    // The const_cast is there because stato() is called from a const method. Each comparison adds
    // 0 or 1 to the count.
    for (const auto& v : const_cast<servizio::Servizio&>(servizio).stato().controlli().viste()) n += v.starts_with("POST /v2/guasti");
    return n;
  }
  // A failed ASSERT inside this helper returns from the helper only; the calling test is marked
  // failed but goes on.
  void queue(const protocol::Rapporto& r) { ASSERT_EQ(enqueue_report(cartella, r), true); }
  std::size_t queued() { return list_queued_reports(cartella).size(); }
};

// Sealing an empty text leaves just the cost of the format. The age payload is split into 64 KiB
// chunks with one tag each, so for the sizes used here, all within one chunk, the cost does not
// depend on the length.
std::size_t age_overhead(const Key32& destinatario) { return crypto::age_encrypt(destinatario, ByteView{})->size(); }

TEST_F(InvioDeiGuasti, EnvelopesComeOutAtTheSmallestClassThatFits) {
  const auto sovraccarico = age_overhead(destinatario);
  struct Caso {
    std::size_t json;
    std::size_t busta;
  };
  // Sizes are set from the far end: a JSON of 8192 minus the overhead fills the smallest class
  // exactly, and one byte more moves to 16384. The largest report the queue accepts still fits
  // 32768.
  for (auto c : {Caso{8192 - sovraccarico, 8192}, Caso{8193 - sovraccarico, 16384}, Caso{16384 - sovraccarico, 16384},
                 Caso{16385 - sovraccarico, 32768}, Caso{kRapportoMassimo, 32768}}) {
    auto busta = pad_and_seal_report(report_of_size(c.json), destinatario);
    ASSERT_TRUE(busta) << c.json;
    EXPECT_EQ(busta->size(), c.busta) << c.json;
  }
  // Beyond the queue's own bound, so no queued report meets it.
  auto troppo = report_of_size(32769 - sovraccarico);
  EXPECT_EQ(pad_and_seal_report(troppo, destinatario), std::unexpected(std::string("rapporto troppo grande")));
}

TEST_F(InvioDeiGuasti, TheServiceDecidesWhatIsDeletedAndWhatStays) {
  struct Caso {
    unsigned stato;  // 0: the connection is dropped
    std::uint32_t inviati, scartati;
    bool fermato;
  };
  // Success deletes both reports. A redirect or a refusal such as 404 discards the first and the
  // pass goes on to the second. 429, server errors and a dropped connection stop the pass at once,
  // with nothing deleted.
  const Caso casi[] = {
      {200, 2, 0, false}, {202, 2, 0, false}, {302, 1, 1, false}, {404, 1, 1, false}, {413, 1, 1, false},
      {429, 0, 0, true},  {500, 0, 0, true},  {503, 0, 0, true},  {0, 0, 0, true},
  };
  for (const auto& c : casi) {
    // Clears the requests seen so far, so posts() below counts this row alone.
    servizio.stato().controlli().azzera();
    clear_queue(cartella);
    queue(report_at(1));
    queue(report_at(2));
    if (c.stato == 0) {
      servizio.stato().controlli().chiudi(1);
    } else {
      // The last argument limits the imposed answer to one request; the second report of the row
      // gets the mailbox's real answer.
      servizio.stato().controlli().imponi({"/v2/guasti", c.stato, "x", "x", 1});
    }
    const auto esito = pass();
    EXPECT_EQ(esito, (EsitoDelGiro{c.inviati, c.scartati, c.fermato})) << c.stato;
    EXPECT_EQ(queued(), c.fermato ? 2u : 0u) << c.stato;
    // A dropped connection is never handled; an imposed answer stands in for the mailbox's.
    EXPECT_EQ(posts(), c.stato == 0 ? 0u : c.fermato ? 1u : 2u) << c.stato;
  }
  // In each of the first five rows the imposed answer takes the first request and the second
  // reaches the mailbox, which makes 5. The four stopped rows add none.
  EXPECT_EQ(servizio.stato().guasti().consegna().size(), 5u);
}

TEST_F(InvioDeiGuasti, ARequestHeldPastThirtySecondsKeepsTheReport) {
  queue(report_at(1));
  servizio.stato().controlli().trattieni("/v2/guasti");
  const auto inizio = orologio->adesso();
  EXPECT_EQ(pass(), (EsitoDelGiro{0, 0, true}));
  // Measured on the virtual clock, so the test does not really wait thirty seconds.
  EXPECT_GE(orologio->adesso() - inizio, 30s);
  servizio.stato().controlli().trattieni("");
  EXPECT_EQ(queued(), 1u);
}

// Files planted in the reports folder, an envelope of the right size, links to a file outside
// and to a clean report outside: only the report the program queued reaches the service.
TEST_F(InvioDeiGuasti, OnlyTheReportsTheProgramQueuedLeave) {
  const std::string piantato = "passphrase piantata: cavallo batteria graffetta";
  // Padded to exactly 8192 bytes, the size of a genuine small envelope, so that size alone could
  // not give it away.
  const auto busta_piantata = piantato + std::string(8192 - piantato.size(), ' ');
  const fs::path fuori = tmp.path / "fuori.txt";
  write(fuori, busta_piantata);
  write(cartella / kSegnalazioni / "a.age", busta_piantata);
  // A properly sealed envelope, which the service would accept; it must still not leave, because
  // it did not come from the queue.
  write(cartella / kSegnalazioni / "b.age", as_text(*pad_and_seal_report(report_at(9), destinatario)));
  fs::create_symlink(fuori, cartella / kSegnalazioni / "c.age");
  const auto altro = report_at(8);
  write(tmp.path / "altro.json", protocol::serialize_rapporto(altro));
  // The link bears the right fingerprint and leads to a clean report, so only its being a link
  // tells it from a queued one.
  fs::create_symlink(tmp.path / "altro.json", cartella / kCoda / (altro.firma + ".json"));
  const auto r = report_at(1);
  queue(r);
  EXPECT_EQ(pass(), (EsitoDelGiro{1, 0, false}));
  const auto ricevute = servizio.stato().guasti().consegna();
  ASSERT_EQ(ricevute.size(), 1u);
  EXPECT_EQ(ricevute[0].corpo.find("passphrase"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(cartella / kSegnalazioni));
  EXPECT_TRUE(fs::is_empty(cartella / kCoda));
  EXPECT_EQ(read(fuori), busta_piantata);
  // Opened, the one envelope is the queued report.
  write(tmp.path / "identita.txt", servizio.stato().guasti().identita() + "\n");
  write(tmp.path / "busta.age", ricevute[0].corpo);
  const auto comando = fmt::format("age -d -i '{}' -o '{}' '{}'", (tmp.path / "identita.txt").string(),
                                   (tmp.path / "chiaro").string(), (tmp.path / "busta.age").string());
  // A non-zero status, including that of a missing age command, ends the test here.
  ASSERT_EQ(std::system(comando.c_str()), 0);
  // Compared by its beginning because padding follows the JSON.
  EXPECT_TRUE(read(tmp.path / "chiaro").starts_with(protocol::serialize_rapporto(r)));
}

TEST_F(InvioDeiGuasti, APanicWhosePathsHoldTwoMarkersIsQueuedAndSent) {
  // Queuing succeeds only if the check accepts what the filter made of these paths, so a
  // disagreement between the two on which marker counts would already show here.
  queue(report_from_panic(prova::kContestoDiProva, "/a/library/b/library/c", 3,
                          "file: \"/a/library/b/library/c\", line: 4\n"
                          "file: \"/h/registry/src/i/p-1/library/x.rs\", line: 5\n",
                          7200));
  EXPECT_EQ(pass(), (EsitoDelGiro{1, 0, false}));
  EXPECT_EQ(servizio.stato().guasti().consegna().size(), 1u);
}

TEST_F(InvioDeiGuasti, NothingWaitingMakesNoRequestAndASlashedBaseStillReachesThePath) {
  // An empty queue gives the default outcome: nothing sent, nothing discarded, not stopped.
  EXPECT_EQ(pass(), (EsitoDelGiro{}));
  EXPECT_EQ(posts(), 0u);
  EXPECT_EQ(upload_address("https://h:1//"), "https://h:1/v2/guasti");
  EXPECT_EQ(upload_address("https://h:1"), "https://h:1/v2/guasti");
  queue(report_at(1));
  // The same doubled slash goes through a real request, and the service must see the path without
  // it.
  EXPECT_EQ(corri(sending_pass(spedizione, cartella, servizio.indirizzo() + "//", destinatario)), (EsitoDelGiro{1, 0, false}));
  EXPECT_EQ(servizio.stato().controlli().viste().back(), "POST /v2/guasti");
}

TEST_F(InvioDeiGuasti, DebiansAgeOpensTheEnvelopeToThePaddedReport) {
  const auto r = report_at(1);
  queue(r);
  ASSERT_EQ(pass(), (EsitoDelGiro{1, 0, false}));
  auto ricevute = servizio.stato().guasti().consegna();
  ASSERT_EQ(ricevute.size(), 1u);
  write(tmp.path / "identita.txt", servizio.stato().guasti().identita() + "\n");
  write(tmp.path / "busta.age", ricevute[0].corpo);
  const auto comando = fmt::format("age -d -i '{}' -o '{}' '{}'", (tmp.path / "identita.txt").string(),
                                   (tmp.path / "chiaro").string(), (tmp.path / "busta.age").string());
  ASSERT_EQ(std::system(comando.c_str()), 0);
  const auto chiaro = read(tmp.path / "chiaro");
  const auto json = protocol::serialize_rapporto(r);
  EXPECT_EQ(chiaro.size(), 8192 - age_overhead(destinatario));
  // The padding is spaces after the JSON, up to the class size less the overhead. The whole text
  // is compared, so a stray byte in the padding fails too.
  EXPECT_EQ(chiaro, json + std::string(chiaro.size() - json.size(), ' '));
}

TEST(CasellaDeiGuasti, TheServiceRefusesWhatAClientMustNotSend) {
  // Used directly, without network or clock; the recipient comes from this same mailbox.
  servizio::CasellaDeiGuasti casella;
  const auto destinatario = *crypto::parse_age_recipient(casella.destinatario());
  const auto busta = *pad_and_seal_report(report_at(1), destinatario);
  const std::string buona(busta.begin(), busta.end());
  auto richiesta = [](std::string corpo, std::vector<std::pair<std::string, std::string>> intestazioni) {
    return servizio::Richiesta{"POST", "/v2/guasti", "", std::move(intestazioni), std::move(corpo)};
  };
  const std::vector<std::pair<std::string, std::string>> ottetti = {{"content-type", "application/octet-stream"}};
  auto due_stanze = buona;
  // Adds a second recipient stanza just before the line that closes the header; 43 characters are
  // 32 bytes in unpadded base64. Cutting the result back to the original length keeps the size
  // valid, so the stanza is what must be refused.
  due_stanze.insert(due_stanze.find("\n---"), "\n-> X25519 " + std::string(43, 'A') + "\n" + std::string(43, 'A'));
  due_stanze.resize(buona.size());
  auto scrypt = buona;
  // Both words have six letters, so the size stays that of a valid envelope and only the stanza
  // type differs.
  scrypt.replace(scrypt.find("X25519"), 6, "scrypt");
  struct Caso {
    const char* nome;
    servizio::Richiesta r;
    unsigned stato;
  };
  // A wrong or absent content type gives 415 and a body above 32768 bytes gives 413. The others
  // give 400: a length one byte off a class, a body that is not age, an unsuitable header, or
  // request headers that would identify the sender.
  const Caso casi[] = {
      {"buona", richiesta(buona, ottetti), 200},
      {"tipo", richiesta(buona, {{"content-type", "application/json"}}), 415},
      {"nessun tipo", richiesta(buona, {}), 415},
      {"un byte in piu'", richiesta(buona + "x", ottetti), 400},
      {"troppo grande", richiesta(std::string(32769, 'x'), ottetti), 413},
      {"non age", richiesta(std::string(8192, 'x'), ottetti), 400},
      {"due stanze", richiesta(due_stanze, ottetti), 400},
      {"scrypt", richiesta(scrypt, ottetti), 400},
      {"account", richiesta(buona, {{"content-type", "application/octet-stream"}, {"x-qv-utente", "a"}}), 400},
      {"cookie", richiesta(buona, {{"content-type", "application/octet-stream"}, {"cookie", "a=b"}}), 400},
  };
  for (const auto& c : casi) EXPECT_EQ(casella.ricevi(c.r).stato, c.stato) << c.nome;
  // Only the first case was stored. Taking the deliveries also empties the mailbox, as the next
  // line shows.
  EXPECT_EQ(casella.consegna().size(), 1u);
  EXPECT_TRUE(casella.consegna().empty());
}

}  // namespace
}  // namespace qv::client::guasti
