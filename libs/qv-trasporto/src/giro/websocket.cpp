/*
 * Opens the service's websocket by trying the candidate names in turn until one sends a challenge.
 * Most results are recorded in the client's rotation, which shapes the order of later calls. On
 * success the caller receives the nonce still to be answered, the open socket and the generation
 * of the transports used; otherwise it receives the error of the last name tried.
 */
#include "qv/trasporto/giro/websocket.hpp"

#include <fmt/format.h>

#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/servizio/frames.hpp"

namespace qv::trasporto {

namespace {

constexpr std::string_view kArea = "qv_client::net::giro";

void avviso(std::string messaggio) {
  esecuzione::registra({esecuzione::Livello::Avviso, std::string(kArea), std::move(messaggio), {}});
}

}  // namespace

std::string websocket_address(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string out(base);
  // The first 8 or 7 characters are the scheme and are swapped for the websocket one; a base with
  // another scheme is left as it is.
  if (out.starts_with("https://")) {
    out.replace(0, 8, "wss://");
  } else if (out.starts_with("http://")) {
    out.replace(0, 7, "ws://");
  }
  return out + "/v1/ws";
}

boost::asio::awaitable<std::expected<WebsocketConnection, ErroreDellaPresa>> connect_websocket(
    NetClient& net, const ConnettoreDiPrese& connettore) {
  using G = NameOutcome::Guasto;
  // The candidates are a separate list, so outcomes recorded during the loop do not disturb it.
  const auto candidati = candidate_names(net.rotation());
  // A single name may take 15 s; with more, each gets 5 s, so three silent names also take 15 s.
  const int secondi = candidati.size() < 2 ? 15 : 5;
  ErroreDellaPresa ultimo{false, "nessun nome del servizio"};
  for (const auto& nome : candidati) {
    // Read again for each name, so the generation returned belongs to the same transports whose
    // fiducia opened the connection.
    const auto transports = net.transports();
    std::string indirizzo = websocket_address(nome);
    auto aperta = co_await connettore(transports->fiducia, std::move(indirizzo), std::chrono::seconds(secondi));
    if (!aperta) {
      if (aperta.error().scaduta) {
        net.record_name_outcome(nome, NameOutcome::failure(G::NessunaRisposta));
        ultimo = {false, fmt::format("nessuna risposta entro {} secondi", secondi)};
      } else {
        const auto& e = aperta.error().errore;
        net.record_name_outcome(nome, NameOutcome::failure(e.kind == TransportError::Kind::KeyNotDelegated
                                                               ? G::IdentitaRifiutata
                                                               : G::Rete));
        ultimo = {false, e.text()};
      }
      continue;
    }
    if (aperta->primo.tipo != MessaggioDellaPresa::Tipo::Testo) {
      avviso("connessione chiusa durante l'autenticazione");
      net.record_name_outcome(nome, NameOutcome::failure(G::Rete));
      // The leading true marks a connection that opened but gave no challenge; failures to open
      // and an inactive machine carry false.
      ultimo = {true};
      continue;
    }
    auto frame = protocol::parse_server_frame(aperta->primo.testo);
    if (frame) {
      if (const auto* e = std::get_if<protocol::ServerFrame::Error>(&frame->value); e && e->codice == "non_attivo") {
        net.record_name_outcome(nome, NameOutcome::failure(G::NonAttivo));
        ultimo = {false, "la macchina non e attiva"};
        continue;
      }
      // Only a challenge counts as an answer from the name; an open connection alone is not
      // enough.
      if (auto* sfida = std::get_if<protocol::ServerFrame::Challenge>(&frame->value)) {
        net.record_name_outcome(nome, NameOutcome::risposto());
        co_return WebsocketConnection{std::move(sfida->nonce), std::move(aperta->presa), transports->generazione};
      }
    }
    // Reached for an unreadable frame or one of another kind. No outcome is recorded, so the
    // rotation stays as it was and the next name is tried.
    avviso("il server non ha inviato una sfida");
    ultimo = {true};
  }
  co_return std::unexpected(std::move(ultimo));
}

}  // namespace qv::trasporto
