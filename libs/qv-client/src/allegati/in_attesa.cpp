// Waiting attachments: the sealed blob already lies in the media folder, and goes up from
// there, in pieces, from what the service already holds.
#include <memory>

#include <fmt/format.h>

#include "allegati/pezzi.hpp"
#include "allegati/stato_dell_area.hpp"
#include "allegati/caricamento.hpp"
#include "allegati/gia_tenuto.hpp"
#include "qv/client/blocco_solitario.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/expected.hpp"
#include "annotatore.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/protocol/messaggi/flusso.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace asio = boost::asio;

namespace {

constexpr Annotatore kAnnotaInAttesa{"qv_client::allegati_in_attesa"};

// Releases the reservation; the record keeps a token the service did not take back.
asio::awaitable<ClientError> annulla(ContestoAllegati& ctx, const std::string& id) {
  // The token is copied out so that the store is unlocked while the service is called.
  std::optional<std::string> gettone;
  {
    auto store = ctx.store.lock();
    auto letto = store::caricamento_get(*store, id);
    if (!letto) {
      kAnnotaInAttesa.con_errore(esecuzione::Livello::Avviso, "allegato annullato: caricamento in attesa non letto",
                                 letto.error().text());
    } else if (*letto) {
      gettone = (*letto)->gettone;
    }
  }
  if (gettone) {
    // The token is cleared only after the service accepts the cancellation. Whatever happens here,
    // the caller gets annullato; store failures are only logged.
    if (co_await trasporto::cancel_blob_upload(ctx.net, id, *gettone)) {
      auto store = ctx.store.lock();
      if (auto r = store::caricamento_clear_token(*store, id, *gettone); !r) {
        kAnnotaInAttesa.con_errore(esecuzione::Livello::Avviso, "allegato annullato: gettone non tolto dal magazzino",
                                   r.error().text());
      }
    }
  }
  co_return errore<Codice::annullato>();
}

// Opens or resumes the upload, sends the remaining pieces and closes it. It leaves the record in
// the store on success too: upload_waiting_attachment deletes it.
asio::awaitable<Result<void>> in_pezzi(ContestoAllegati& ctx, CaricamentoInCorso& handle, const store::Caricamento& rec) {
  const std::string& id = rec.id;
  if (rec.dichiarato == 0 || media_file_len(ctx.media, id) != rec.dichiarato) co_return std::unexpected(local_copy_missing());
  if (handle.annullato()) co_return std::unexpected(errore<Codice::annullato>());
  auto apertura = dall_api(co_await trasporto::open_blob_upload(ctx.net, id, ctx.indirizzo, rec.dichiarato, std::nullopt, ctx.firma));
  // Closed by an earlier run that did not live to take note of it.
  if (!apertura && http_status(apertura.error()) == 409) {
    co_return co_await confirm_blob_already_held(ctx, &handle, id, rec.dichiarato);
  }
  QV_CO_TRY(auto aperto, std::move(apertura));
  {
    auto store = ctx.store.lock();
    // The token is saved before the first piece goes out, because annulla reads it from the store
    // to release the reservation.
    if (auto r = store::caricamento_put(*store, {id, aperto.gettone, rec.dichiarato, false}); !r) {
      co_return std::unexpected(client_error_from_store(r.error()));
    }
  }
  // Sending starts at what the service already has: with 300 of 1000 bytes received, the first
  // piece is read at offset 300.
  std::uint64_t tenuti = aperto.ricevuto;
  report_upload_progress(handle, tenuti);
  while (tenuti < rec.dichiarato) {
    if (handle.annullato()) co_return std::unexpected(errore<Codice::annullato>());
    const std::uint64_t quanti = std::min(rec.dichiarato - tenuti, kPezzoDellaCopia);
    auto pezzo = read_media_at(ctx.media, id, tenuti, quanti);
    if (!pezzo || pezzo->size() != quanti) co_return std::unexpected(local_copy_missing());
    QV_CO_TRY(auto nuovi, co_await send_piece(ctx, handle, id, aperto.gettone, tenuti, std::move(*pezzo)));
    // The next offset is the one send_piece returns, not a sum made here.
    tenuti = nuovi;
    report_upload_progress(handle, tenuti);
  }
  // The last look at cancellation before the request that closes the upload.
  if (handle.annullato()) co_return std::unexpected(errore<Codice::annullato>());
  co_return dall_api(co_await trasporto::finish_blob_upload(ctx.net, id, aperto.gettone));
}

// One upload of a waiting attachment at a time in this process: a second one finds, once its
// turn comes, that the first has already taken the record away.
class TurnoDellAllegato {
 public:
  // Every caller for the same id shares one Notifica from the table. The one that creates the
  // entry also signals it, so its own wait ends at once; the others wait until a holder's
  // destructor signals.
  static asio::awaitable<TurnoDellAllegato> prendi(Registro& registro, std::string id) {
    std::shared_ptr<esecuzione::Notifica> turno;
    {
      auto tabelle = registro.lock();
      auto [it, nuovo] = tabelle->turni_in_attesa.try_emplace(id, std::make_shared<esecuzione::Notifica>());
      if (nuovo) it->second->notifica();
      // Copied under the table lock: the destructor relies on the reference count to see who is
      // waiting.
      turno = it->second;
    }
    co_await turno->attendi();
    co_return TurnoDellAllegato(registro, std::move(id), std::move(turno));
  }
  // The moved-from object is left with a null turno_, so its destructor does not pass the turn on
  // a second time.
  TurnoDellAllegato(TurnoDellAllegato&& o) noexcept
      : registro_(o.registro_), id_(std::move(o.id_)), turno_(std::move(o.turno_)) {}
  TurnoDellAllegato& operator=(TurnoDellAllegato&&) = delete;
  ~TurnoDellAllegato() {
    if (!turno_) return;
    auto tabelle = registro_->lock();
    // Two references are the table's and this holder's, so nobody waits and the entry can go. One
    // waiter makes it three, and the entry must stay so that later callers join the same queue.
    // The count cannot grow meanwhile, since prendi takes its copy under this same lock.
    if (turno_.use_count() == 2) tabelle->turni_in_attesa.erase(id_);
    turno_->notifica();
  }

 private:
  TurnoDellAllegato(Registro& registro, std::string id, std::shared_ptr<esecuzione::Notifica> turno)
      : registro_(&registro), id_(std::move(id)), turno_(std::move(turno)) {}

  Registro* registro_;
  std::string id_;
  std::shared_ptr<esecuzione::Notifica> turno_;
};

// Another process of this user may hold the same record: the attachment's lock file in the
// media folder lets one of them upload it, and the other waits its turn, to find the record gone.
asio::awaitable<Result<std::optional<BloccoSolitario>>> blocca_tra_processi(ContestoAllegati& ctx, const std::string& id) {
  // Without a media folder there is no place for a lock file, so an empty lock counts as success.
  if (!ctx.media.cartella) co_return std::optional<BloccoSolitario>{};
  const auto path = *ctx.media.cartella / (id + ".lock");
  for (;;) {
    auto preso = try_lock_alone(path);
    if (!preso) co_return std::unexpected(client_error_from_store(preso.error()));
    if (*preso) co_return std::move(*preso);
    // The lock is polled four times a second, with no limit on the attempts; awaiting the pause
    // leaves the thread free for other work.
    co_await esecuzione::sleep_for(ctx.orologio, std::chrono::milliseconds(250));
  }
}

// The blob in one request from the local copy; a blob the service already holds counts as sent
// when it is this one.
asio::awaitable<Result<void>> in_un_colpo(ContestoAllegati& ctx, CaricamentoInCorso& handle, const store::Caricamento& rec) {
  // Unlike in_pezzi, this holds the whole blob in memory, and a cancellation is not looked at
  // before the request.
  auto cifrato = read_media_at(ctx.media, rec.id, 0, rec.dichiarato);
  if (!cifrato || cifrato->size() != rec.dichiarato) co_return std::unexpected(local_copy_missing());
  auto mandato = dall_api(co_await trasporto::upload_blob(ctx.net, rec.id, ctx.indirizzo, ctx.firma, std::move(*cifrato)));
  if (!mandato && http_status(mandato.error()) == 409) {
    co_return co_await confirm_blob_already_held(ctx, &handle, rec.id, rec.dichiarato);
  }
  if (!mandato) co_return std::unexpected(std::move(mandato).error());
  report_upload_progress(handle, rec.dichiarato);
  co_return Result<void>{};
}

}  // namespace

// A store that cannot be read gives false, the same answer as no record.
bool has_waiting_attachment(ContestoAllegati& ctx, std::string_view id) {
  auto store = ctx.store.lock();
  auto letto = store::caricamento_get(*store, id);
  return letto && *letto;
}

// Uploads one waiting attachment and takes its record away. The steps are ordered: this process's
// turn, then the lock between processes, and only then the record, which an earlier holder may
// have removed. Success deletes the record; failures leave it for another attempt.
asio::awaitable<Result<void>> upload_waiting_attachment(ContestoAllegati& ctx, LavoroInAttesa lavoro) {
  // The id becomes part of a file name and a key in the store, so its form is checked before any
  // use.
  if (!protocol::is_attachment_id(lavoro.attachment_id)) {
    co_return std::unexpected(errore<Codice::protocollo>(protocol::ProtocolError{protocol::ProtocolError::Kind::AttachmentMismatch}));
  }
  // Declared before the lock between processes and so destroyed after it: the next waiter here
  // wakes when that lock object is already gone.
  const auto turno = co_await TurnoDellAllegato::prendi(stato_di(ctx.allegati).caricamenti, lavoro.attachment_id);
  auto tra_processi = co_await blocca_tra_processi(ctx, lavoro.attachment_id);
  if (!tra_processi) co_return std::unexpected(std::move(tra_processi).error());
  std::optional<store::Caricamento> rec;
  {
    auto store = ctx.store.lock();
    auto letto = store::caricamento_get(*store, lavoro.attachment_id);
    if (!letto) co_return std::unexpected(client_error_from_store(letto.error()));
    rec = std::move(*letto);
  }
  // Another holder finished the upload while this one waited, so there is nothing to do and that
  // is a success.
  if (!rec) co_return Result<void>{};
  auto condiviso = ctx.blocco.acquire_shared();
  if (!condiviso) co_return std::unexpected(client_error_from_store(condiviso.error()));
  auto guardia = hold_attachment_id(stato_di(ctx.allegati).caricamenti, lavoro.attachment_id);
  auto handle = open_waiting_upload_handle(
      stato_di(ctx.allegati).caricamenti, {lavoro.attachment_id, lavoro.filename, lavoro.mime, lavoro.destinazione, lavoro.byte_totali});
  // Progress is reported in bytes of the sealed blob, so the scale is the declared size.
  handle->set_scala(rec->dichiarato);
  if (handle->annullato()) co_return std::unexpected(co_await annulla(ctx, lavoro.attachment_id));
  Result<void> esito;
  if (rec->in_un_colpo) {
    esito = co_await in_un_colpo(ctx, *handle, *rec);
  } else {
    esito = co_await in_pezzi(ctx, *handle, *rec);
  }
  if (esito) {
    // A true result ends the call as cancelled, before the record or the local copy is touched.
    if (finish_upload(*handle)) co_return std::unexpected(errore<Codice::annullato>());
    auto store = ctx.store.lock();
    if (auto r = store::delete_caricamento(*store, lavoro.attachment_id); !r) {
      co_return std::unexpected(client_error_from_store(r.error()));
    }
    auto atteso = store::attachment_awaits_send(*store, lavoro.attachment_id);
    // The local copy goes only when the store positively says that no message awaits it; if that
    // read fails, the file stays.
    if (atteso && !*atteso) remove_media_file(ctx.media, lavoro.attachment_id);
    kAnnotaInAttesa(esecuzione::Livello::Info,
                    atteso && *atteso ? "allegato in attesa caricato" : "allegato in attesa caricato, ma il suo messaggio non c'e piu");
    co_return Result<void>{};
  }
  // With the service out of reach the upload is parked and its record kept, so a later call can
  // resume it. If it cannot be parked, the call ends as cancelled.
  if (is_unreachable(esito.error())) {
    if (!park_waiting_upload(*handle)) co_return std::unexpected(errore<Codice::annullato>());
    co_return esito;
  }
  // A cancellation during the transfer replaces whatever error it ended with, after the
  // reservation has been released through annulla.
  if (handle->annullato()) co_return std::unexpected(co_await annulla(ctx, lavoro.attachment_id));
  co_return esito;
}

}  // namespace qv::client
