/*
 * Takes one-to-one envelopes, from the service or from a direct stream, through the same steps:
 * digest, duplicate checks, opening, and a fallback when the message is too old to open. The
 * digest computed at the start serves the checks, the request handed to the opening and the notes
 * made afterwards. Both ways in end in take_envelope, which tells them apart by the SeguitiDiretti
 * pointer alone. The store lock is held in short scopes that end before any co_await, and what was
 * decided under it becomes events only once it is released.
 */
#include "ricezione/ingresso.hpp"

#include "qv/client/chiavi.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/porte.hpp"
#include "qv/protocol/uno_a_uno/sealed_sender.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "ricezione/impronta.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/base/versione.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/buste_viste.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "sessioni.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using PK = protocol::ProtocolError::Kind;


bool too_old(const ClientError& e) {
  const auto* p = e.protocol_error();
  return p && p->kind == PK::MessageTooOld;
}

// The verdict of decide, carried out of the transaction so that events follow the write. Detto
// alone means a row was just added; Passata means there is no conversation to add one to, and the
// caller gets the error back.
enum class Nota : std::uint8_t { GiaArrivata, Detto, GiaDetto, Zitto, Passata };

// The order of the tests matters: copies and old envelopes are sorted out before the contact is
// looked at, so a late copy adds no row whoever sent it. Only the path to Detto inserts anything.
store::Result<Nota> decide(store::Store& store, const protocol::IdentityAddress& sender, const protocol::IdentityAddress& own,
                           const std::string& digest, std::uint64_t delivered_at_ms, std::uint64_t now,
                           std::uint64_t corrected_at_ms) {
  QV_TRY(bool seen, store::busta_vista_seen(store, digest));
  if (seen) return Nota::GiaArrivata;
  // A yes here, like an age beyond the retention below, ends as an already arrived copy even
  // though no record of this digest was found.
  QV_TRY(bool before, store::buste_viste_predates(store, delivered_at_ms));
  if (before) return Nota::GiaArrivata;
  // A delivery time ahead of our clock gives age 0 instead of wrapping round to a huge unsigned
  // value: now 1500 and delivered 1000 give 500, now 1000 and delivered 1500 give 0.
  const std::uint64_t age = now > delivered_at_ms ? now - delivered_at_ms : 0;
  if (age > store::kRitenzioneMs) return Nota::GiaArrivata;
  if (sender == own) return Nota::Passata;
  QV_TRY(auto contact, store::get_contact(store, sender));
  if (!contact) return Nota::Passata;
  if (contact->blocked) return Nota::Zitto;
  // While the newest incoming row already tells of an unopened message, no second one is added:
  // five such envelopes in a row leave one line.
  QV_TRY(bool told, store::newest_incoming_is_non_aperto(store, sender));
  if (told) return Nota::GiaDetto;
  QV_TRY(auto riga, store::insert_system_row(store, sender,
                                             protocol::RigaDiSistema{protocol::RigaDiSistema::MessaggioNonAperto{}},
                                             static_cast<std::int64_t>(corrected_at_ms), std::nullopt));
  (void)riga;
  // Recorded together with the row, so that a resend of this envelope stops at the first test
  // instead of adding another line once newer messages have come in.
  QV_TRY_VOID(store::busta_vista_record(store, digest, delivered_at_ms, now));
  return Nota::Detto;
}

}  // namespace

VistaAllIngresso envelope_already_seen(Engine& engine, const std::string& digest, const protocol::IdentityAddress& sender) {
  auto store = engine.store.lock();
  // Read before the lookup, not after: if another connection commits in between, this version is
  // already stale, and busta_vista_step, finding it different, looks the digest up again. The
  // other order could vouch for an outdated answer.
  auto versione = store::store_version(*store);
  // One read for both answers: a statement out of a transaction is a read transaction of its own.
  auto letto = store::busta_vista_seen_and_reciso(*store, digest, protocol::address_to_text(sender));
  if (letto && letto->vista) return {true, std::nullopt, false};
  const bool severed = letto && letto->reciso;
  // The answers stand at this version only if both reads succeeded.
  if (!letto || !versione) return {false, std::nullopt, severed};
  return {false, *versione, severed};
}

void report_copy_already_arrived(Engine& engine) {
  ricezione::annota(esecuzione::Livello::Info, "una copia di una busta gia' trattata: confermata senza avviso");
  push_event(engine, eventi::CopiaGiaArrivata{});
}

// Success means the envelope is settled, even when nothing was shown for it. An error is either a
// failure of the store or identity, or the too-old error of Passata.
std::expected<void, ClientError> note_unopened_message(Engine& engine, const protocol::IdentityAddress& sender,
                                                       const std::string& digest, std::uint64_t delivered_at_ms) {
  auto own = own_identity(engine);
  if (!own) return std::unexpected(std::move(own).error());
  // Read once, so that the age test, the seen record and the row's corrected time rest on the same
  // instant.
  const std::uint64_t now = engine.orologio->unix_ms();
  const std::uint64_t corrected_at_ms = ricezione::corrected_at(now, delivered_at_ms, clock_offset(engine));
  std::expected<Nota, ClientError> nota;
  {
    auto store = engine.store.lock();
    nota = ricezione::in_delivery_transaction(
        *store,
        [&](store::Store& s) -> std::expected<Nota, ClientError> {
          auto decided = decide(s, sender, (*own)->address, digest, delivered_at_ms, now, corrected_at_ms);
          if (!decided) return std::unexpected(client_error_from_store(decided.error()));
          return *decided;
        },
        [](const auto&) { return true; });
  }
  if (!nota) return std::unexpected(std::move(nota).error());
  switch (*nota) {
    case Nota::GiaArrivata:
      report_copy_already_arrived(engine);
      break;
    case Nota::Detto:
      push_event(engine, eventi::MessaggioNonAperto{protocol::address_to_text(sender)});
      break;
    case Nota::GiaDetto:
      ricezione::annota(esecuzione::Livello::Info, "un altro messaggio che non si apre, dove la riga c'e' gia'");
      push_event(engine, eventi::NonApertoGiaDetto{});
      break;
    // A blocked contact's envelope ends as a success with no row, event or log line.
    case Nota::Zitto:
      break;
    // Built anew with the same kind, so that direct_delivery_answer still counts the envelope as
    // taken.
    case Nota::Passata:
      return std::unexpected(client_error_from_protocol(protocol::ProtocolError(PK::MessageTooOld)));
  }
  return {};
}

namespace {

// Arguments come by value because the coroutine goes on using them after it suspends, when a
// caller's references might be gone.
boost::asio::awaitable<std::expected<void, ClientError>> take_envelope(
    Engine& engine, protocol::IdentityAddress sender, Uuid sender_device, protocol::Envelope envelope,
    std::optional<protocol::InitialMessage> initial, std::uint64_t delivered_at_ms,
    std::shared_ptr<SeguitiDiretti> seguiti) {
  // Must be read before seguiti is moved into the request, which leaves the pointer null.
  const bool via_diretta = seguiti != nullptr;
  auto impronta = envelope_digest(envelope.payload);
  // The same message over a direct stream and then from the service is taken once.
  if (seen_direct_before(engine, impronta.digest)) {
    report_copy_already_arrived(engine);
    co_return Result<void>{};
  }
  const auto vista = envelope_already_seen(engine, impronta.text, sender);
  if (vista.vista) {
    report_copy_already_arrived(engine);
    co_return Result<void>{};
  }
  // Sender and digest are copied, not moved: the notes after the opening still need them.
  OpenRequest request{sender,        sender_device, std::move(envelope), std::move(initial), delivered_at_ms,
                      false,         impronta,      vista.non_vista_a,   via_diretta,
                      std::move(seguiti)};
  if (!vista.reciso) {
    auto opened = co_await open_delivery(engine, std::move(request));
    // Only a successful opening is noted, so a message that failed over the stream is not turned
    // away as a copy when the service brings it.
    if (opened && via_diretta) note_seen_direct(engine, impronta.digest);
    // Failures other than too old go back unchanged. A too-old one turns into success once the
    // note is made, unless the note itself fails or finds no conversation.
    if (opened || !too_old(opened.error())) co_return opened;
    QV_CO_TRY_VOID(note_unopened_message(engine, sender, impronta.text, delivered_at_ms));
    co_return Result<void>{};
  }
  // For a severed sender, a missing session and a failed read both end here as success, with
  // nothing opened.
  bool has_session = false;
  {
    auto store = engine.store.lock();
    auto stored = store::session_get(*store, sender, sender_device);
    has_session = stored && *stored;
  }
  if (!has_session) co_return Result<void>{};
  request.severed = true;
  auto opened = co_await open_delivery(engine, std::move(request));
  // A severed sender's failure is logged and answered as success; even a too-old message leaves no
  // row in the conversation.
  if (!opened) {
    ricezione::annota(esecuzione::Livello::Info, "busta di un contatto reciso scartata: " + error_text(opened.error()));
    co_return Result<void>{};
  }
  co_return opened;
}

class DallaViaDiretta final : public RicezioneDiretta {
 public:
  // Reduces both forms of direct delivery, a plain envelope or one sealed to our key, to an
  // envelope with an optional initial message, then hands them to the common path.
  boost::asio::awaitable<PresaDiretta> receive_direct_delivery(Engine& engine, protocol::IdentityAddress sender,
                                                               Uuid sender_device, protocol::BustaDiretta busta,
                                                               std::shared_ptr<SeguitiDiretti> seguiti) override {
    // Our own clock at arrival stands as the delivery time, so the age worked out in decide is
    // only the time spent since then.
    const std::uint64_t now = engine.orologio->unix_ms();
    std::optional<protocol::Envelope> envelope;
    std::optional<protocol::InitialMessage> initial;
    if (auto* socket = std::get_if<protocol::BustaDiretta::Socket>(&busta.value)) {
      envelope = std::move(socket->envelope);
      initial = std::move(socket->iniziale);
    } else {
      auto own = own_identity(engine);
      if (!own) co_return PresaDiretta{};
      auto content = protocol::open_sealed_sender((*own)->keys.dh_secret,
                                                  std::get<protocol::BustaDiretta::Sigillata>(busta.value).sigillata);
      // Only the stream's peer may have sealed what it brings.
      if (!content || content->sender != sender || content->sender_device != sender_device) {
        co_return PresaDiretta{false, false, true};
      }
      auto* interno = std::get_if<protocol::Interno>(&content->inner);
      if (!interno) co_return PresaDiretta{};
      envelope = std::move(interno->envelope);
      initial = std::move(interno->initial);
    }
    auto taken = co_await receive_direct_envelope(engine, std::move(sender), sender_device, std::move(*envelope),
                                                  std::move(initial), now, std::move(seguiti));
    if (!taken) ricezione::annota(esecuzione::Livello::Info, "consegna diretta non presa: " + error_text(taken.error()));
    co_return direct_delivery_answer(taken);
  }
};

}  // namespace

// The first flag says the envelope is taken, the second that it was opened. A
// sessione_non_adottata gives true and false; a failure outside the three listed gives false and
// false.
PresaDiretta direct_delivery_answer(const std::expected<void, ClientError>& taken) {
  if (taken) return {true, true};
  // Taken, not opened: a message already opened here, or one whose session cannot be had; the
  // service would bring it to the same end.
  const ClientError& e = taken.error();
  const bool presa = e.codice() == Codice::handshake_non_confermato || e.codice() == Codice::sessione_non_adottata ||
                     too_old(e);
  return {presa, false};
}

// The null pointer marks the envelope as the service's: it is still checked against those seen
// over a stream, but not noted as one.
boost::asio::awaitable<std::expected<void, ClientError>> receive_delivery(
    Engine& engine, protocol::IdentityAddress sender, Uuid sender_device, protocol::Envelope envelope,
    std::optional<protocol::InitialMessage> initial, std::uint64_t delivered_at_ms) {
  co_return co_await take_envelope(engine, std::move(sender), sender_device, std::move(envelope), std::move(initial),
                                   delivered_at_ms, nullptr);
}

// seguiti must not be null, or the envelope would be treated as the service's.
boost::asio::awaitable<std::expected<void, ClientError>> receive_direct_envelope(
    Engine& engine, protocol::IdentityAddress sender, Uuid sender_device, protocol::Envelope envelope,
    std::optional<protocol::InitialMessage> initial, std::uint64_t delivered_at_ms,
    std::shared_ptr<SeguitiDiretti> seguiti) {
  co_return co_await take_envelope(engine, std::move(sender), sender_device, std::move(envelope), std::move(initial),
                                   delivered_at_ms, std::move(seguiti));
}

std::shared_ptr<RicezioneDiretta> direct_receiving() { return std::make_shared<DallaViaDiretta>(); }

}  // namespace qv::client
