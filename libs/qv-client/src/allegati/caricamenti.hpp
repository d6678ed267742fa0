#pragma once
// The registry of this run's uploads: the numbers the interface shows and cancels by, the
// progress of each upload in progress, the finished uploads that wait for a message to carry
// them, and which attachment ids some upload still holds. Nothing of it is stored.
//
// Lock order: the registry's one mutex is held only to read or change its tables, never
// across a wait, and never together with the store's.

#include <atomic>
#include <chrono>
#include <expected>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/notifica.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/protocol/messaggi/allegato.hpp"

namespace qv::client {

struct ControlloCaricamento {
  esecuzione::Notifica sveglia;
  std::optional<std::string> attachment_id;
  std::atomic<bool> annullato{false};
};

struct Caricamenti {
  struct Voce {
    TransferItem item;
    std::shared_ptr<ControlloCaricamento> controllo;
  };
  // The first number is set when the client opens; see first_upload_id.
  std::uint64_t ultimo_numero = 0;
  std::map<std::uint64_t, Voce> in_corso;
  std::map<std::string, std::uint64_t, std::less<>> attivi;
  std::map<std::uint64_t, Caricato> pronti;
  std::map<std::string, std::pair<std::uint64_t, std::shared_ptr<ControlloCaricamento>>, std::less<>> parcheggiati;
  // Waiting attachment id to the turn its uploads take one at a time; an entry lives while
  // some task holds or waits for it.
  std::map<std::string, std::shared_ptr<esecuzione::Notifica>, std::less<>> turni_in_attesa;
};

using Registro = esecuzione::Custodito<Caricamenti>;

// While it lives the id counts once as held.
class GuardiaAllegato {
 public:
  GuardiaAllegato(Registro& registro, std::string id);
  ~GuardiaAllegato();
  GuardiaAllegato(const GuardiaAllegato&) = delete;
  GuardiaAllegato& operator=(const GuardiaAllegato&) = delete;

 private:
  Registro* registro_;
  std::string id_;
};

GuardiaAllegato hold_attachment_id(Registro& registro, std::string id);

struct DatiCaricamento;

// The uploading task's hold on its entry. Dropping it releases the id and, unless the entry
// is kept for a parked upload, takes the entry out of the uploads in progress.
class CaricamentoInCorso {
 public:
  CaricamentoInCorso(Registro& registro, std::shared_ptr<ControlloCaricamento> controllo, std::uint64_t numero,
                     std::string id, std::uint64_t byte_totali);
  ~CaricamentoInCorso();
  CaricamentoInCorso(const CaricamentoInCorso&) = delete;
  CaricamentoInCorso& operator=(const CaricamentoInCorso&) = delete;

  std::uint64_t numero() const { return numero_; }
  const std::string& attachment_id() const { return guardia_id_; }
  ControlloCaricamento& controllo() const { return *controllo_; }
  bool annullato() const { return controllo_->annullato.load(); }
  std::uint64_t massimo() const { return massimo_.load(); }
  void set_scala(std::uint64_t scala) { scala_ = scala; }

 private:
  friend bool report_upload_progress(CaricamentoInCorso&, std::uint64_t);
  friend void report_upload_retry(CaricamentoInCorso&, std::uint32_t);
  friend bool finish_upload(CaricamentoInCorso&);
  friend bool complete_upload(CaricamentoInCorso&, Caricato);
  friend bool park_waiting_upload(CaricamentoInCorso&);
  friend std::unique_ptr<CaricamentoInCorso> open_waiting_upload_handle(Registro&, const DatiCaricamento&);

  Registro* registro_;
  std::shared_ptr<ControlloCaricamento> controllo_;
  std::uint64_t numero_;
  std::string guardia_id_;
  std::uint64_t byte_totali_;
  std::uint64_t scala_ = 0;
  std::atomic<std::uint64_t> massimo_{0};
  bool tenuto_ = false;
  bool ripreso_ = false;
};

struct DatiCaricamento {
  std::string attachment_id;
  std::string filename;
  std::string mime;
  Destinazione destinazione;
  std::uint64_t byte_totali = 0;
};

std::unique_ptr<CaricamentoInCorso> start_upload(Registro& registro, const DatiCaricamento& dati);
std::unique_ptr<CaricamentoInCorso> open_upload_handle(Registro& registro, std::uint64_t numero,
                                                       std::shared_ptr<ControlloCaricamento> controllo,
                                                       const DatiCaricamento& dati);
// A waiting attachment resumes under the number it was parked with, else starts anew.
std::unique_ptr<CaricamentoInCorso> open_waiting_upload_handle(Registro& registro, const DatiCaricamento& dati);

// `acknowledged`: ciphertext bytes the service holds. True when it raised the highest so far.
bool report_upload_progress(CaricamentoInCorso& handle, std::uint64_t acknowledged);
void report_upload_retry(CaricamentoInCorso& handle, std::uint32_t attempt);
std::chrono::seconds upload_retry_delay(std::uint32_t attempt);
// Whether the upload was cancelled.
bool finish_upload(CaricamentoInCorso& handle);
bool complete_upload(CaricamentoInCorso& handle, Caricato caricato);
// Keeps a resumed waiting attachment's entry and number for its next try; false when cancelled.
bool park_waiting_upload(CaricamentoInCorso& handle);

EsitoAnnullamento cancel_upload(Registro& registro, std::uint64_t numero);
[[nodiscard]] std::expected<Caricato, ClientError> claim_upload_entry(Registro& registro, std::uint64_t numero,
                                                        std::string_view destinazione, std::uint8_t gruppo);
void release_claimed_upload(Registro& registro, std::uint64_t numero);
bool is_upload_in_progress(Registro& registro, std::string_view id);
std::vector<TransferItem> list_uploads_in_progress(Registro& registro);

// The step's result, or `annullato` once the upload is cancelled: a step that finishes after
// the cancellation has its result dropped.
template <class T>
[[nodiscard]] boost::asio::awaitable<std::expected<T, ClientError>> run_cancellable_upload(
    CaricamentoInCorso& handle, boost::asio::awaitable<std::expected<T, ClientError>> passo) {
  const auto annullato = [] { return std::expected<T, ClientError>(std::unexpected(errore<Codice::annullato>())); };
  if (handle.annullato()) co_return annullato();
  auto attesa = [](CaricamentoInCorso& h) -> boost::asio::awaitable<void> {
    while (!h.annullato()) co_await h.controllo().sveglia.attendi();
  };
  // A step that fails ends the wait for the cancellation at once.
  auto esito = co_await esecuzione::first_to_end(std::move(passo), attesa(handle));
  if (esito.index() == 1 || handle.annullato()) co_return annullato();
  co_return std::get<0>(std::move(esito));
}

}  // namespace qv::client
