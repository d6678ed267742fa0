/*
 * Runs the server side of one WebSocket session, fed one text frame at a time. apri issues a
 * challenge, ricevi hands frames to autentica until a device is bound, and after that handles
 * pings, acks, evaluations and sends. Replies leave through invia_; a false return ends the
 * session, with motivo_ or rottura_ set where a particular ending is wanted. Sessions meet in
 * Stato's data, where a device's presa points at the session that receives its frames, and a newer
 * login takes it over from the older one.
 */
#include "qv/servizio/sessione_ws.hpp"

#include "comune.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"

namespace qv::servizio {
namespace {

using protocol::ClientFrame;
using protocol::ServerFrame;

std::string errore(std::string message, std::optional<std::string> codice) {
  return testo_del_frame({ServerFrame::Error{std::move(message), std::move(codice)}});
}

}  // namespace

std::string testo_del_frame(const ServerFrame& frame) { return protocol::json::to_json(frame); }

// Both callbacks can run while a Modifica is alive, chiudi even from another session's autentica,
// so neither may wait for the state.
SessioneWs::SessioneWs(Stato& stato, std::function<void(std::string)> invia, std::function<void(std::string)> chiudi)
    : stato_(stato), invia_(std::move(invia)), chiudi_(std::move(chiudi)) {}

void SessioneWs::sostituisci() {
  // The flag is set before the close is asked for: frames that still arrive are then refused by
  // ricevi, whichever thread brings them.
  sostituita_.store(true);
  if (chiudi_) chiudi_(std::string(protocol::kChiusuraSostituita));
}

SessioneWs::~SessioneWs() {
  if (!dispositivo_) return;
  std::lock_guard l(stato_.d_->m);
  if (AccountServito* account = stato_.d_->trova(dispositivo_->first)) {
    auto& d = account->dispositivi[dispositivo_->second];
    // A session that was replaced must not clear the pointer, which by now names its successor.
    if (d.presa == this) d.presa = nullptr;
  }
}

std::string SessioneWs::apri() {
  if (stato_.controlli().prendi_rifiuto_ws()) return errore("la macchina non e attiva", "non_attivo");
  Key32 casuale;
  system_random().fill(casuale);
  // Kept for autentica, where the signature must cover this nonce; an answer recorded on another
  // connection therefore does not verify here.
  nonce_ = to_hex(casuale);
  return testo_del_frame({ServerFrame::Challenge{nonce_}});
}

bool SessioneWs::ricevi(std::string_view testo) {
  if (sostituita_.load()) {
    motivo_ = protocol::kChiusuraSostituita;
    return false;
  }
  if (!dispositivo_) return autentica(testo);
  auto frame = protocol::parse_client_frame(testo);
  if (!frame) {
    // After login a bad frame costs an error reply but not the connection; before login autentica
    // ends the session on it.
    invia_(errore("frame illeggibile: " + frame.error().text(), "frame_illeggibile"));
    return true;
  }
  auto& d = *stato_.d_;
  if (std::holds_alternative<ClientFrame::Ping>(frame->value)) {
    Modifica l(d, &Dati::salva_cambi);
    if (!stato_.controlli().muto()) {
      invia_(testo_del_frame({ServerFrame::Pong{}}));
      ++d.pong_mandati;
    }
    return true;
  }
  if (const auto* ack = std::get_if<ClientFrame::Ack>(&frame->value)) {
    Modifica l(d, &Dati::salva_cambi);
    // Looked up without trova's changed mark, so that an ack does not cause the whole account to
    // be written.
    if (AccountServito* account = d.trova_per_la_casella(dispositivo_->first)) {
      d.togli_dalla_casella(*account, dispositivo_->second, ack->message_id);
    }
    return true;
  }
  Modifica l(d);
  if (const auto* valutato = std::get_if<ClientFrame::CodiceValutato>(&frame->value)) {
    risposta_di_valutazione(d, dispositivo_->first, *valutato);
  } else if (auto* invio = std::get_if<ClientFrame::Send>(&frame->value)) {
    AccountServito* destinatario = d.trova_per_la_casella(invio->to);
    // An unknown account and an inactive device get the same refusal. This comes before the check
    // for a resend, so a repeated frame to a device revoked meanwhile is refused too.
    if (!destinatario || !dispositivo_attivo(*destinatario, invio->to_device)) {
      invia_(testo_del_frame({ServerFrame::Rifiutato{invio->client_id, "destinatario sconosciuto"}}));
      return true;
    }
    // A resent frame with the same key gets the same message id and is not delivered twice.
    const std::string chiave = invio->idempotenza ? address_to_text(dispositivo_->first) + "/" + *invio->idempotenza : "";
    // The sender's address is part of the key, so two senders may use the same one. If key k1 was
    // stored with m7, a resend is answered Accepted with m7 under its own client_id.
    if (const auto it = d.invii.find(chiave); !chiave.empty() && it != d.invii.end()) {
      invia_(testo_del_frame({ServerFrame::Accepted{invio->client_id, it->second}}));
      return true;
    }
    const std::string id = d.nuovo_messaggio();
    if (!chiave.empty()) d.ricorda_invio(chiave, id);
    ServerFrame::Deliver vero{id, dispositivo_->first, dispositivo_->second, std::move(invio->initial),
                              std::move(invio->envelope), d.ora()};
    std::optional<ServerFrame::Deliver> falso;
    if (stato_.controlli().prendi_falsa() && !vero.envelope.payload.ciphertext.empty()) {
      // Copied before vero is moved away. The copy gets its own id and the lowest bit of its last
      // ciphertext byte flipped, 0x4a becoming 0x4b, so it differs from the real message by one
      // bit.
      falso = vero;
      falso->message_id = d.nuovo_messaggio();
      falso->envelope.payload.ciphertext.back() ^= 0x01;
    }
    const ServerFrame consegna{std::move(vero)};
    d.prendi_messaggio(*destinatario, invio->to_device, id, testo_del_frame(consegna));
    if (falso) {
      const std::string altro = falso->message_id;
      d.consegna(*destinatario, invio->to_device, altro, testo_del_frame({std::move(*falso)}));
    }
    invia_(testo_del_frame({ServerFrame::Accepted{invio->client_id, id}}));
  }
  return true;
}

bool SessioneWs::autentica(std::string_view testo) {
  auto frame = protocol::parse_client_frame(testo);
  const auto* a = frame ? std::get_if<ClientFrame::Authenticate>(&frame->value) : nullptr;
  if (!a) {
    invia_(errore("serve prima l'autenticazione", "non_autenticato"));
    return false;
  }
  auto& d = *stato_.d_;
  Modifica l(d);
  AccountServito* account = d.trova(a->address);
  if (!account) {
    invia_(errore("account sconosciuto", "account_sconosciuto"));
    return false;
  }
  const protocol::DeviceEntry* voce = dispositivo_attivo(*account, a->device);
  if (!voce) {
    invia_(errore("il dispositivo e stato revocato", "dispositivo_revocato"));
    return false;
  }
  const auto trascritto = protocol::ws_auth_transcript(nonce_, a->address, a->device);
  bool valida = trascritto && firma_valida(voce->identity.verifying, *trascritto, a->signature);
  // The generation is optional, but once sent it needs its own signature over the same nonce, by
  // the same device key.
  if (valida && a->generazione) {
    const auto g = protocol::generazione_transcript(nonce_, a->address, a->device, a->generazione->numero);
    valida = g && firma_valida(voce->identity.verifying, *g, a->generazione->firma);
  }
  if (!valida) {
    invia_(errore("firma non valida", "firma_non_valida"));
    return false;
  }
  dispositivo_.emplace(a->address, a->device);
  auto& dispositivo = account->dispositivi[a->device];
  // The older session is told to close before presa changes hands, leaving the device with one
  // receiver.
  if (dispositivo.presa != nullptr && dispositivo.presa != this) dispositivo.presa->sostituisci();
  dispositivo.presa = this;
  invia_(testo_del_frame(
      {ServerFrame::Authenticated{{dispositivo.una_volta.size(), dispositivo.kem_una_volta.size()}}}));
  // Frames are sent but stay in the mailbox: an Ack removes them, so a connection lost here loses
  // nothing.
  for (const auto& [id, frame_in_attesa] : dispositivo.casella) invia_(frame_in_attesa);
  // Emptied so that a later trattieni_consegne(false) does not send this session frames held from
  // before its login.
  dispositivo.trattenuti.clear();
  invia_(testo_del_frame({ServerFrame::BacklogDone{dispositivo.casella.size()}}));
  if (auto rottura = stato_.controlli().prendi_rottura_ws()) {
    rottura_ = rottura;
    return false;
  }
  if (auto motivo = stato_.controlli().prendi_chiusura_ws()) {
    motivo_ = std::move(*motivo);
    return false;
  }
  return true;
}

}  // namespace qv::servizio
