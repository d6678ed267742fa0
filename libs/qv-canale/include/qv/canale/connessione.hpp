#pragma once
// A WebRTC peer connection that carries data channels only, driven entirely by its caller:
// datagrams and the time go in; datagrams to send, events and inbound messages come out.
// It owns no socket, thread or clock. One thread at a time drives one connection.
//
// The caller's clock drives ICE, DTLS retransmission and SCTP's timers. OpenSSL still
// compares its DTLS retransmission timer against the wall clock, and the one SCTP stack of the
// process measures round trips and dates what it sent on it, so the caller's clock must run at
// the wall clock's pace: on a clock that runs ahead, SCTP declines to resend what its timer,
// on the caller's clock, made due, and an association that lost a packet stalls.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/canale/indirizzo.hpp"
#include "qv/canale/sdp.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::canale {

// Milliseconds on the caller's monotonic clock, from any origin.
using Istante = std::chrono::milliseconds;

struct Datagramma {
  Indirizzo destinazione;
  Bytes dati;
};

enum class StatoConnessione : std::uint8_t { nuova, in_connessione, connessa, fallita, chiusa };

// The channel's handle within its connection, given when it is created or announced.
using CanaleId = std::uint32_t;

namespace evento {
struct Stato {
  StatoConnessione stato;
};
struct CanaleAperto {
  CanaleId canale;
};
struct CanaleChiuso {
  CanaleId canale;
};
}  // namespace evento
using Evento = std::variant<evento::Stato, evento::CanaleAperto, evento::CanaleChiuso>;

struct Messaggio {
  CanaleId canale;
  bool binario = true;
  Bytes dati;
};

struct CoppiaScelta {
  Indirizzo locale;
  Indirizzo remoto;
};

enum class TipoDescrizione : std::uint8_t { offerta, risposta };

class Connessione {
 public:
  // Makes the DTLS certificate, the ICE credentials and the tie-breaker.
  static std::expected<Connessione, std::string> create(Istante now);
  Connessione(Connessione&&) noexcept;
  Connessione& operator=(Connessione&&) noexcept;
  ~Connessione();

  std::expected<void, std::string> add_local_candidate(const Candidato& candidato);
  // A data channel, ordered and reliable, announced to the peer once SCTP is up.
  std::expected<CanaleId, std::string> create_data_channel(std::string_view label,
                                                           std::string_view protocollo = {});
  // Creates and applies the local description; an offer makes this side ICE-controlling.
  std::expected<std::string, std::string> create_offer();
  std::expected<std::string, std::string> create_answer();
  std::expected<void, std::string> set_remote_description(TipoDescrizione tipo,
                                                          std::string_view sdp, Istante now);
  std::optional<std::string> local_description() const;
  std::optional<std::string> remote_description() const;
  // The local certificate's sha-256 fingerprint as the descriptions carry it.
  const std::string& fingerprint() const;

  void receive(ByteView datagram, const Indirizzo& from, Istante now);
  // When the next timer is due, if any; `handle_timeout` runs what is due at `now`.
  std::optional<Istante> next_timeout() const;
  void handle_timeout(Istante now);

  std::vector<Datagramma> take_datagrams();
  std::vector<Evento> take_events();
  std::vector<Messaggio> take_messages();

  std::expected<void, std::string> send(CanaleId canale, ByteView dati, bool binario,
                                        Istante now);
  // Bytes accepted by `send` that the peer has not yet acknowledged, or that wait to enter
  // SCTP; none when the channel is unknown.
  std::optional<std::size_t> buffered_amount(CanaleId canale) const;
  std::optional<std::string> channel_label(CanaleId canale) const;
  bool channel_exists(CanaleId canale) const;
  void close_channel(CanaleId canale, Istante now);

  std::optional<CoppiaScelta> selected_pair() const;
  StatoConnessione state() const;
  // Aborts the association, sends DTLS close_notify, and ends the connection.
  void close(Istante now);

  struct Interno;

 private:
  explicit Connessione(std::unique_ptr<Interno> interno);
  std::unique_ptr<Interno> interno_;
};

}  // namespace qv::canale
