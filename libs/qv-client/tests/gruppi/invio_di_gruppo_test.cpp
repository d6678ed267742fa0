// A message into a group of three devices through the test service: each other device gets it
// once, and the row's state follows what the delivery did.
#include "gruppi/invio_di_gruppo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "qv/client/prova/motore.hpp"
#include "invio/lavoratore.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/trasporto/api/pacchetti_di_gruppo.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

struct InvioDiGruppo : OperazioniDiGruppo {
  struct Inviato {
    std::expected<void, ClientError> esito;
    bool in_magazzino = false;
    std::optional<std::int64_t> riga;
    std::vector<std::string> errori;
  };

  // The row is the one the event names with this text: a worker the send wakes announces the
  // older rows it sends with the same event, and may do so before this thread looks.
  Inviato invia(const std::string& group_id, std::string testo,
                std::optional<std::pair<std::int64_t, std::string>> esistente = std::nullopt) {
    Inviato out;
    gruppi::MessaggioInUscita m{group_id, testo, std::nullopt, std::nullopt, std::move(esistente)};
    out.esito = s.corri(gruppi::send_group_message(engine(), std::move(m), out.in_magazzino));
    for (auto& e : drain_events(engine())) {
      if (auto* q = std::get_if<eventi::GroupMessageQueued>(&e); q && q->group_id == group_id) {
        if (auto scritta = riga(group_id, q->message_id); scritta && scritta->record.body == testo) out.riga = q->message_id;
      }
      if (auto* errore = std::get_if<eventi::Errore>(&e)) out.errori.push_back(errore->errore.testo);
    }
    return out;
  }

  std::optional<store::GroupMessageRecord<protocol::SealedGroupMessage>> riga(const std::string& group_id,
                                                                              std::int64_t id) {
    auto store = engine().store.lock();
    return *store::group_message_get<CodiceDelMessaggioDiGruppo>(*store, group_id, id);
  }
  std::size_t in_uscita() { return store::outbox_list(*engine().store.lock())->size(); }
  std::size_t senza_frame(const std::string& group_id) {
    return store::senza_frame_group_queued(*engine().store.lock(), group_id)->size();
  }
  // The line comes back: the session's first step after connecting runs the send worker.
  void torna_la_linea() {
    engine().linea.offline = false;
    s.corri(send_worker(test_shared_engine(*client)));
  }
  std::uint64_t mandati(const std::string& group_id) {
    auto sent = engine().gruppi.messages_sent.lock();
    auto it = sent->find(group_id);
    return it == sent->end() ? 0 : it->second;
  }
};

TEST_F(InvioDiGruppo, TheRowsStateFollowsWhatTheDeliveryDid) {
  const auto alone = gruppo_nuovo("da solo");
  auto solo = invia(alone, "nessuno legge");
  ASSERT_TRUE(solo.esito) << error_text(solo.esito.error());
  EXPECT_EQ(riga(alone, *solo.riga)->row.state, "inviato");
  EXPECT_TRUE(solo.errori.empty());

  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0, 1});
  drain_events(engine());
  struct Caso {
    std::string nome;
    std::string imposto;  // what the service answers /v1/sealed
    bool linea_giu;
    std::string stato;
    std::size_t ricevute;   // by each of bruno's devices
    std::size_t in_uscita;  // new outbox entries
    std::string errore;     // the start of the one report, if any
  };
  const std::vector<Caso> casi = {
      {"consegnato", "", false, "inviato", 1, 0, ""},
      {"tutti in coda", "503", false, "in_coda", 0, 2, ""},
      {"nessuno", "404", false, "non_inviato", 0, 0,
       "Non si è potuto consegnare il messaggio a NESSUNO dei 2 destinatari: «bruno»: il server ha risposto 404"},
      {"linea giu", "", true, "in_coda", 0, 0, ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::size_t prima0 = ricevute(0), prima1 = ricevute(1), uscite = in_uscita(),
                      cifrati = consegne->payloads.size();
    if (!c.imposto.empty()) chiedi("/prova/imponi?prefisso=/v1/sealed&volte=50&stato=" + c.imposto);
    engine().linea.offline = c.linea_giu;
    auto sent = invia(group_id, "ciao " + c.nome);
    engine().linea.offline = false;
    chiedi("/prova/azzera");
    ASSERT_TRUE(sent.esito) << error_text(sent.esito.error());
    EXPECT_TRUE(sent.in_magazzino);
    ASSERT_TRUE(sent.riga);
    EXPECT_EQ(riga(group_id, *sent.riga)->row.state, c.stato);
    EXPECT_EQ(ricevute(0) - prima0, c.ricevute);
    EXPECT_EQ(ricevute(1) - prima1, c.ricevute);
    EXPECT_EQ(in_uscita() - uscite, c.in_uscita);
    if (c.errore.empty()) {
      EXPECT_TRUE(sent.errori.empty()) << sent.errori.front();
    } else {
      ASSERT_EQ(sent.errori.size(), 1u);
      EXPECT_TRUE(sent.errori[0].starts_with(c.errore)) << sent.errori[0];
    }
    const bool queued = c.stato == "in_coda" && c.in_uscita == 0;
    // A queued message is not encrypted until it is sent.
    EXPECT_EQ(consegne->payloads.size() - cifrati, queued ? 0u : 1u);
    if (c.ricevute == 1) {
      for (std::size_t i : {0u, 1u}) {
        auto letto = legge(i, consegne->payloads.back());
        ASSERT_TRUE(letto) << i;
        EXPECT_EQ(mls::parse_group_body(*letto)->text, "ciao " + c.nome);
      }
    }
  }
}

TEST_F(InvioDiGruppo, ARowSentAgainAfterSomeoneJoinedIsRefusedAndKeepsItsState) {
  const auto group_id = gruppo_nuovo();
  engine().linea.offline = true;
  auto queued = invia(group_id, "scritto prima");
  engine().linea.offline = false;
  ASSERT_TRUE(queued.esito);
  entra_bruno(group_id, {0});
  auto row = riga(group_id, *queued.riga);
  auto again = invia(group_id, "scritto prima", std::pair{*queued.riga, row->record.uid});
  ASSERT_FALSE(again.esito);
  EXPECT_EQ(error_text(again.esito.error()),
            "errore di gruppo: nel gruppo e entrato qualcuno dopo che il messaggio era stato scritto");
  row = riga(group_id, *queued.riga);
  EXPECT_EQ(row->row.state, "in_coda");
  EXPECT_EQ(row->record.perche_non_partito, std::optional<std::string>("entrato_qualcuno"));
  EXPECT_EQ(ricevute(0), 2u);  // the Welcome and the group's name only

  // A row already sent is not sent again.
  const auto altro = gruppo_nuovo("altro");
  auto sent = invia(altro, "dopo");
  ASSERT_TRUE(sent.esito);
  const auto cifrati = consegne->payloads.size();
  auto twice = invia(altro, "dopo", std::pair{*sent.riga, riga(altro, *sent.riga)->record.uid});
  ASSERT_TRUE(twice.esito);
  EXPECT_EQ(consegne->payloads.size(), cifrati);
  EXPECT_EQ(riga(altro, *sent.riga)->row.state, "inviato");
}

TEST_F(InvioDiGruppo, RowsQueuedWhileTheLineWasDownLeaveInOrderWhenItComesBack) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0, 1});
  drain_events(engine());
  engine().linea.offline = true;
  auto primo = invia(group_id, "primo");
  auto secondo = invia(group_id, "secondo");
  ASSERT_TRUE(primo.esito && secondo.esito);
  ASSERT_EQ(senza_frame(group_id), 2u);
  const auto cifrati = consegne->payloads.size();
  EXPECT_EQ(mandati(group_id), 0u);

  // With the line back, a new message still waits behind the older rows; the worker it wakes
  // sends all three in the order they were written.
  engine().linea.offline = false;
  auto terzo = invia(group_id, "terzo");
  ASSERT_TRUE(terzo.esito);
  EXPECT_TRUE(terzo.in_magazzino);
  const std::vector<const Inviato*> righe = {&primo, &secondo, &terzo};
  const auto tutte_inviate = [&] {
    return std::ranges::all_of(righe, [&](const Inviato* r) { return riga(group_id, *r->riga)->row.state == "inviato"; });
  };
  ASSERT_TRUE(aspetta(tutte_inviate));
  EXPECT_EQ(senza_frame(group_id), 0u);
  ASSERT_EQ(consegne->payloads.size(), cifrati + 3);
  EXPECT_EQ(mandati(group_id), 3u);
  const std::vector<std::string> testi = {"primo", "secondo", "terzo"};
  for (std::size_t i : {0u, 1u}) {
    EXPECT_EQ(ricevute(i), 5u) << i;  // the Welcome, the name, then the three messages
    for (std::size_t n = 0; n < righe.size(); ++n) {
      auto letto = legge(i, consegne->payloads[cifrati + n]);
      ASSERT_TRUE(letto) << i;
      auto body = mls::parse_group_body(*letto);
      EXPECT_EQ(body->text, testi[n]);
      // Sent again under the uid the row was written with.
      EXPECT_EQ(body->uid, riga(group_id, *righe[n]->riga)->record.uid);
    }
  }

  // Run again, nothing is sent twice.
  torna_la_linea();
  EXPECT_EQ(consegne->payloads.size(), cifrati + 3);
}

TEST_F(InvioDiGruppo, TheWorkerGivesUpARowItMayNotSend) {
  struct Caso {
    std::string nome;
    std::function<void(const std::string& group_id, std::int64_t riga)> mentre_giu;
    std::optional<std::string> perche;
  };
  const std::vector<Caso> casi = {
      {"entrato qualcuno", [&](const std::string& g, std::int64_t) { entra_bruno(g, {0}); },
       std::string(gruppi::kEntratoQualcuno)},
      {"eliminato",
       [&](const std::string& g, std::int64_t r) {
         auto store = engine().store.lock();
         auto record = store::group_message_get<CodiceDelMessaggioDiGruppo>(*store, g, r).value()->record;
         ASSERT_TRUE(
             store::group_message_delete_for_everyone<CodiceDelMessaggioDiGruppo>(*store, g, record.uid, record.sender));
       },
       std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto group_id = gruppo_nuovo(c.nome);
    drain_events(engine());
    engine().linea.offline = true;
    auto queued = invia(group_id, "scritto con la linea giu");
    ASSERT_TRUE(queued.esito);
    c.mentre_giu(group_id, *queued.riga);
    const auto cifrati = consegne->payloads.size();
    torna_la_linea();
    auto row = riga(group_id, *queued.riga);
    EXPECT_EQ(row->row.state, "non_inviato");
    EXPECT_EQ(row->record.perche_non_partito, c.perche);
    // Settled: the worker does not meet it again, and nothing was encrypted for it.
    EXPECT_EQ(senza_frame(group_id), 0u);
    EXPECT_EQ(consegne->payloads.size(), cifrati);
  }
}

// The copy the service did not take waits in the outbox for the session.
TEST_F(InvioDiGruppo, AQueuedRowTheServiceCannotTakeNowWaitsInTheOutbox) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  drain_events(engine());
  engine().linea.offline = true;
  auto queued = invia(group_id, "scritto con la linea giu");
  ASSERT_TRUE(queued.esito);
  const auto cifrati = consegne->payloads.size();
  const auto uscite = in_uscita();
  chiedi("/prova/imponi?prefisso=/v1/sealed&volte=50&stato=503");
  torna_la_linea();
  chiedi("/prova/azzera");
  EXPECT_EQ(riga(group_id, *queued.riga)->row.state, "in_coda");
  EXPECT_EQ(senza_frame(group_id), 0u);
  EXPECT_EQ(consegne->payloads.size(), cifrati + 1);
  EXPECT_EQ(in_uscita(), uscite + 1);
}

TEST_F(InvioDiGruppo, NothingToShowDoesNotLeave) {
  const auto group_id = gruppo_nuovo();
  auto blank = invia(group_id, " \t\n");
  ASSERT_FALSE(blank.esito);
  EXPECT_EQ(blank.esito.error().codice(), Codice::messaggio_vuoto);
  EXPECT_FALSE(blank.in_magazzino);
}


// A delivery that first asks for bruno's key packages, a GET the request core may repeat, as a
// request made deep inside a group send.
class ConsegnaCheChiedeIPacchetti final : public ConsegnaAiMembri {
 public:
  boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_group_payload(
      Engine& engine, std::string group_id, Bytes payload, std::vector<protocol::MemberRef> members,
      std::optional<std::string> uid, protocol::GroupMessageKind kind, bool wake) override {
    (void)co_await trasporto::fetch_key_packages_by_username(*engine.net, "bruno", std::nullopt);
    co_return co_await deliver_to_members(engine, std::move(group_id), std::move(payload), std::move(members),
                                          std::move(uid), kind, wake);
  }
};

// The service fails that GET once: the send of a queued row leaves the next try to the worker,
// a send made at once has the request core repeat it.
TEST_F(InvioDiGruppo, TheSendOfAQueuedRowRepeatsNoGetOfItsOwn) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  engine().gruppi.consegna = std::make_shared<ConsegnaCheChiedeIPacchetti>();
  constexpr std::string_view kPacchetti = "/v1/groups/keypackages/-/tutti";
  auto& controlli = s.servizio.stato().controlli();
  std::atomic<unsigned> richieste = 0;
  controlli.spia([&](const servizio::Richiesta& r, bool gestita) {
    if (!gestita && r.metodo == "GET" && r.percorso == kPacchetti) ++richieste;
  });
  const auto richieste_di = [&](const std::function<void()>& invio) {
    controlli.imponi({std::string(kPacchetti), 502, "", "giu", 1});
    const unsigned prima = richieste;
    invio();
    return richieste - prima;
  };

  EXPECT_EQ(richieste_di([&] { ASSERT_TRUE(invia(group_id, "subito").esito); }), 2u);

  engine().linea.offline = true;
  auto queued = invia(group_id, "dalla coda");
  engine().linea.offline = false;
  ASSERT_TRUE(queued.esito && queued.riga);
  EXPECT_EQ(richieste_di([&] {
              EXPECT_TRUE(s.corri(send_queued_row(test_shared_engine(*client), RigaInCoda{group_id, *queued.riga})));
            }),
            1u);
  EXPECT_EQ(riga(group_id, *queued.riga)->row.state, "inviato");
  controlli.spia(nullptr);
}

}  // namespace
}  // namespace qv::client::test
