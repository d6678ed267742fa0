/*
 * Opens a direct stream between two devices and turns the arriving bytes into receipts and
 * deliveries. begin_stream queues our hello; receive_on_stream then gathers the peer's hello,
 * derives the keys, writes our sealed greeting and reads frames. Receipts and deliveries are
 * accepted only after the peer's greeting has been checked. Arrivi collects what the caller has to
 * act on.
 */
#include "diretto/apertura.hpp"

#include <algorithm>
#include <utility>

namespace qv::client {
namespace {

using protocol::FrameDiretto;
using protocol::PercheBasta;

RuoloDiretto other_role(RuoloDiretto ruolo) {
  return ruolo == RuoloDiretto::Chiama ? RuoloDiretto::Ascolta : RuoloDiretto::Chiama;
}

// The reason is written before the sending side is marked closed, and only when a sending key
// exists, since frames go out sealed. Without a reason the stream just closes.
void end_stream(StradaDiretta& strada, Arrivi& arrivi, std::optional<PercheBasta> perche, std::uint64_t now_ms) {
  ConnessioneDiretta& c = strada.connessione;
  if (perche && c.invio.chiave && !c.invio.chiusa) {
    arrivi.da_scrivere |= !write_direct_frame(c.invio, {FrameDiretto::Basta{*perche}}, now_ms);
  }
  c.invio.chiusa = true;
  arrivi.chiusa = true;
}

// The peer's hello, once whole: the keys, and our greeting sealed under ours.
std::optional<PercheBasta> take_hello(StradaDiretta& strada, const QuestoDispositivo& noi, Arrivi& arrivi,
                                      std::uint64_t now_ms) {
  AperturaDiretta& a = strada.apertura;
  // The caller has already gathered kLunghezzaSaluto bytes, so first() stays in range.
  auto hello = read_hello(ByteView(a.saluto_in_arrivo).first(kLunghezzaSaluto));
  auto keys = derive_handshake_keys(a.ruolo, a.mio, *hello, a.chiave_di_chi_ascolta);
  if (!keys) return keys.error();
  ConnessioneDiretta& c = strada.connessione;
  // The sending key must be in place before the greeting is written, and both keys are copied out
  // before the whole set is moved away.
  c.invio.chiave = keys->invio;
  a.lettura = LetturaDiretta{keys->lettura, 0, {}};
  a.chiavi = std::move(*keys);
  const auto ciao = make_ciao(a.ruolo, a.chiavi->trascrizione, noi.io, *noi.chiave_di_identita, 0);
  arrivi.da_scrivere |= !write_direct_frame(c.invio, {ciao}, now_ms);
  c.fase = FaseDiretta::Ciao;
  return std::nullopt;
}

// One frame; a reason when it breaks the stream.
std::optional<PercheBasta> take_frame(StradaDiretta& strada, FrameDiretto frame, const QuestoDispositivo& noi,
                                      Arrivi& arrivi) {
  ConnessioneDiretta& c = strada.connessione;
  AperturaDiretta& a = strada.apertura;
  // Until the phase is Aperta the one frame allowed is the peer's Ciao, checked under the opposite
  // role against the shared transcript. Afterwards another Ciao breaks the stream.
  if (c.fase != FaseDiretta::Aperta) {
    const auto* ciao = std::get_if<FrameDiretto::Ciao>(&frame.value);
    if (!ciao) return PercheBasta::Protocollo;
    auto chi = check_ciao(other_role(a.ruolo), a.chiavi->trascrizione, *ciao, noi.elenco_verificato(ciao->indirizzo),
                          a.atteso);
    if (!chi) return chi.error();
    c.remota = *chi;
    c.fase = FaseDiretta::Aperta;
    return std::nullopt;
  }
  if (auto* ricevuta = std::get_if<FrameDiretto::Ricevuta>(&frame.value)) {
    arrivi.ricevute.push_back(*ricevuta);
  } else if (auto* consegna = std::get_if<FrameDiretto::Consegna>(&frame.value)) {
    // A delivery meant for another device breaks the stream.
    if (consegna->verso != noi.io.dispositivo) return PercheBasta::Protocollo;
    arrivi.consegne.push_back(std::move(*consegna));
  } else if (std::holds_alternative<FrameDiretto::Ciao>(frame.value)) {
    return PercheBasta::Protocollo;
  } else if (std::holds_alternative<FrameDiretto::Basta>(frame.value)) {
    c.invio.chiusa = true;
    arrivi.chiusa = true;
  }
  return std::nullopt;
}

}  // namespace

StradaDiretta begin_stream(std::uint64_t conn, RuoloDiretto ruolo, const Key32& chiave_di_chi_ascolta,
                           std::optional<IdentitaDiretta> atteso, std::uint64_t now_ms, RandomSource& random) {
  StradaDiretta strada;
  ConnessioneDiretta& c = strada.connessione;
  c.conn = conn;
  c.creata_ms = c.ultima_ricevuta_ms = c.ultima_consegna_ms = now_ms;
  // Who answers a dialled stream is known only once its greeting checks; until then it has
  // the longer time.
  c.stretta_lunga = atteso.has_value();
  AperturaDiretta& a = strada.apertura;
  a.ruolo = ruolo;
  a.mio = make_hello(random);
  a.chiave_di_chi_ascolta = chiave_di_chi_ascolta;
  a.atteso = std::move(atteso);
  c.invio.da_scrivere.push_back(encode_hello(a.mio.saluto));
  c.invio.ultimo_frame_ms = now_ms;
  return strada;
}

Arrivi receive_on_stream(StradaDiretta& strada, ByteView arrived, const QuestoDispositivo& noi, std::uint64_t now_ms) {
  Arrivi arrivi;
  ConnessioneDiretta& c = strada.connessione;
  AperturaDiretta& a = strada.apertura;
  if (c.invio.chiusa) return arrivi;
  c.ultima_ricevuta_ms = now_ms;
  if (!a.chiavi) {
    // The hello may arrive in pieces. With 10 bytes missing and 25 arrived, 10 complete it and the
    // other 15 are read as frames in this same call.
    const std::size_t missing = kLunghezzaSaluto - a.saluto_in_arrivo.size();
    const std::size_t taken = std::min(missing, arrived.size());
    a.saluto_in_arrivo.insert(a.saluto_in_arrivo.end(), arrived.begin(), arrived.begin() + taken);
    arrived = arrived.subspan(taken);
    if (a.saluto_in_arrivo.size() < kLunghezzaSaluto) return arrivi;
    // The reason is not passed on: take_hello fails before the sending key is set, so no closing
    // frame could be sealed.
    if (take_hello(strada, noi, arrivi, now_ms)) {
      end_stream(strada, arrivi, std::nullopt, now_ms);
      return arrivi;
    }
  }
  auto frames = read_direct_frames(*a.lettura, arrived);
  if (!frames) {
    end_stream(strada, arrivi, frames.error(), now_ms);
    return arrivi;
  }
  for (auto& frame : *frames) {
    // Frames taken before the broken one stay in arrivi; those after it are dropped, as they are
    // after a Basta.
    if (auto broken = take_frame(strada, std::move(frame), noi, arrivi)) {
      end_stream(strada, arrivi, *broken, now_ms);
      return arrivi;
    }
    if (c.invio.chiusa) break;
  }
  return arrivi;
}

}  // namespace qv::client
