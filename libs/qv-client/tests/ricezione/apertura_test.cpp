#include "ricezione/apertura.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <fmt/format.h>

#include "prova_elaborazione.hpp"
#include "prova_ricezione.hpp"
#include "invio/righe.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/uuid.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {
namespace {

// A message written to anna while no session with her existed waits, queued, for one.
struct RigaInAttesa : ::testing::Test {
  RigaInAttesa() {
    *io.engine().linea.sender.lock() = std::make_shared<CasellaDellaSessione>();
    const protocol::MessageBody body{protocol::MessageBody::Text{"ciao", std::nullopt, std::nullopt, {}, std::nullopt}};
    const std::optional<protocol::AttachmentRef> none;
    const std::string uid = fresh_uuid_text();
    riga = *write_sending_row(io.engine(), {anna.io.indirizzo, body, uid, none, store::kInInvio}, false);
    EXPECT_TRUE(*store::row_requeue(*io.engine().store.lock(), 0, riga));
    EXPECT_TRUE(*store::senza_frame_peer_has_queued(*io.engine().store.lock(), anna.io.indirizzo));
  }
  std::string stato() { return (*store::get_message(*io.engine().store.lock(), riga))->state; }

  Ricevente io;
  Scrivente anna{io.bundle};
  std::int64_t riga = 0;
  EventiVisti visti;
};

TEST_F(RigaInAttesa, TheSessionHerFirstMessageOpensSetsTheQueuedRowGoing) {
  ASSERT_TRUE(io.ricevi(anna, anna.scrivi("ciao a te")));
  // The send worker takes the row up: it no longer just waits in the queue.
  EXPECT_TRUE(visti.aspetta(io.engine(), [&] { return stato() != store::kInCoda; })) << stato();
}

// The client's own processing, then what the test adds inside the same transaction.
class PoiNellaTransazione final : public ElaborazioneUnoAUno {
 public:
  std::expected<ProcessOutcome, ClientError> process_one_to_one(Engine& engine, store::Store& store,
                                                                const DeliveryContext& c, SideOutputs& side) override {
    auto out = vera_->process_one_to_one(engine, store, c, side);
    if (out && poi) {
      if (auto dopo = poi(store); !dopo) return std::unexpected(dopo.error());
    }
    return out;
  }

  std::function<std::expected<void, ClientError>(store::Store&)> poi;

 private:
  std::shared_ptr<ElaborazioneUnoAUno> vera_ = one_to_one_processing();
};

// Deliveries through the intake and the opening, one after another from senders whose sessions
// are stored, with the client's processing.
struct Fila {
  Fila() { stato_di(t.engine().ricezione).elaborazione = elaborazione; }
  [[nodiscard]] std::expected<void, ClientError> ricevi(Scrivente& da, const std::string& text) {
    return t.noi.ricevi(da, t.busta(da, testo(text), Uuid::random().text()), false);
  }
  std::size_t righe(const Scrivente& da) { return t.noi.righe(da.io.indirizzo); }

  Elaborante t;
  std::shared_ptr<PoiNellaTransazione> elaborazione = std::make_shared<PoiNellaTransazione>();
};

std::expected<void, ClientError> blocca(store::Store& store, const Scrivente& da) {
  protocol::Contact c;
  c.address = da.io.indirizzo;
  c.username = "anna";
  c.identity = da.io.pubblica();
  c.blocked = true;
  return client_result(store::put_contact(store, c, 1));
}

// A delivery whose transaction rolled back leaves its session unsaved: the next delivery of the
// same envelope opens it from the stored session, as does the one after.
TEST(ConsegneInFila, DopoUnaConsegnaTornataIndietroValeLaSessioneDelMagazzino) {
  Fila f;
  auto anna = f.t.mittente();
  ASSERT_TRUE(f.ricevi(anna, "uno"));
  const auto seconda = f.t.busta(anna, testo("due"), Uuid::random().text());
  f.elaborazione->poi = [](store::Store&) -> std::expected<void, ClientError> {
    return std::unexpected(errore<Codice::magazzino>(store::StoreError::io("guasto di prova")));
  };
  ASSERT_FALSE(f.t.noi.ricevi(anna, seconda, false));
  f.elaborazione->poi = nullptr;
  auto esito = f.t.noi.ricevi(anna, seconda, false);
  ASSERT_TRUE(esito) << error_text(esito.error());
  esito = f.ricevi(anna, "tre");
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_EQ(f.righe(anna), 3u);
}

// Between two deliveries from one device, its session or its sender's contact is written by
// another path, or the sender is severed, before the second or inside the first's own
// transaction: the second delivery goes by what the store holds.
TEST(ConsegneInFila, CioCheUnAltraViaScriveTraDueConsegneEQuelloCheValeDopo) {
  enum class Via : std::uint8_t { SessioneRifatta, ContattoBloccato, ContattoBloccatoNellaTransazione, Reciso };
  for (const Via via : {Via::SessioneRifatta, Via::ContattoBloccato, Via::ContattoBloccatoNellaTransazione, Via::Reciso}) {
    SCOPED_TRACE(static_cast<int>(via));
    Fila f;
    auto anna = f.t.mittente();
    if (via == Via::ContattoBloccatoNellaTransazione) {
      f.elaborazione->poi = [&](store::Store& s) { return blocca(s, anna); };
    }
    ASSERT_TRUE(f.ricevi(anna, "uno"));
    f.elaborazione->poi = nullptr;
    if (via == Via::SessioneRifatta) anna = f.t.mittente(anna.io);
    if (via == Via::ContattoBloccato) {
      ASSERT_TRUE(blocca(*f.t.engine().store.lock(), anna));
    }
    if (via == Via::Reciso) {
      ASSERT_TRUE(store::recisione_applica(*f.t.engine().store.lock(), anna.io.indirizzo, 1, 1, std::nullopt));
    }

    auto esito = f.ricevi(anna, "due");
    ASSERT_TRUE(esito) << error_text(esito.error());
    // A blocked or severed sender's message is taken and dropped.
    EXPECT_EQ(f.righe(anna), via == Via::SessioneRifatta ? 2u : 1u);
  }
}

// A move to a new phone begun after a delivery stops the next one from the same device, which
// would otherwise take the first one's findings.
TEST(ConsegneInFila, UnPassaggioCominciatoDopoUnaConsegnaFermaLaSeguente) {
  Fila f;
  auto anna = f.t.mittente();
  ASSERT_TRUE(f.ricevi(anna, "uno"));
  ASSERT_TRUE(store::meta_put(*f.t.engine().store.lock(), "passaggio",
                              as_bytes(std::string(R"({"stato":"in_consegna","dal_ms":1})"))));
  auto esito = f.ricevi(anna, "due");
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::passaggio_in_corso);
  EXPECT_EQ(f.righe(anna), 1u);
}

// What a device announces of our files is recorded on each message of a burst, however it
// changes, and again after another path changed the record between two of them.
TEST(ConsegneInFila, LaCapacitaDeiFileDirettiSegueOgniMessaggioDellaFila) {
  Fila f;
  auto anna = f.t.mittente();
  auto segnato = [&] {
    auto ids = direct_file_ids_of_peer(*f.t.engine().store.lock(), anna.io.indirizzo);
    EXPECT_TRUE(ids);
    return ids && std::ranges::find(*ids, anna.io.id) != ids->end();
  };
  struct Passo {
    std::uint8_t annunciato;
    bool tolto_prima = false;
  };
  const Passo passi[] = {{1}, {1}, {1, true}, {0}, {0}, {1}};
  for (std::size_t i = 0; i < std::size(passi); ++i) {
    SCOPED_TRACE(i);
    if (passi[i].tolto_prima) {
      ASSERT_TRUE(mark_direct_file_device(*f.t.engine().store.lock(), anna.io.indirizzo, anna.io.id, 0));
      ASSERT_FALSE(segnato());
    }
    anna.sessione.file_diretti = passi[i].annunciato;
    ASSERT_TRUE(f.ricevi(anna, fmt::format("messaggio {}", i)));
    EXPECT_EQ(segnato(), passi[i].annunciato == 1);
  }
}

// Two devices of one person writing in turn: each delivery opens with its own device's session.
TEST(ConsegneInFila, DueDispositiviDellaStessaPersonaATurno) {
  Fila f;
  auto primo = f.t.mittente();
  Dispositivo altro;
  altro.indirizzo = primo.io.indirizzo;
  auto secondo = f.t.mittente(altro);
  for (int i = 0; i < 6; ++i) {
    auto& da = i % 2 == 0 ? primo : secondo;
    auto esito = f.ricevi(da, fmt::format("messaggio {}", i));
    ASSERT_TRUE(esito) << i << ": " << error_text(esito.error());
  }
  EXPECT_EQ(f.righe(primo), 6u);
}

}  // namespace
}  // namespace qv::client::test
