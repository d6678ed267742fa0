#pragma once
// The frames of the service's websocket: what the service sends (read only here) and what
// the client sends.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::protocol {

enum class SpecieCanale : std::uint8_t { Account, Invito, Richiesta, Permesso };

// The channel by which a sealed delivery came.
struct Canale {
  std::string digest;
  SpecieCanale specie = SpecieCanale::Account;

  bool operator==(const Canale&) const = default;
};

// The variants of ServerFrame: outside it, so that their member initialisers already count where
// its variant is declared.
namespace server_frame {

struct Challenge {
  std::string nonce;
  bool operator==(const Challenge&) const = default;
};
struct Authenticated {
  KeyCountResponse counts;
  bool operator==(const Authenticated&) const = default;
};
struct SealedDeliver {
  std::string message_id;
  SealedEnvelope sealed;
  std::uint64_t received_at_ms = 0;
  std::optional<Canale> canale;
  bool operator==(const SealedDeliver&) const = default;
};
struct Deliver {
  std::string message_id;
  IdentityAddress from;
  Uuid from_device;
  std::optional<InitialMessage> initial;
  Envelope envelope;
  std::uint64_t received_at_ms = 0;
  bool operator==(const Deliver&) const = default;
};
struct Accepted {
  std::string client_id;
  std::string message_id;
  bool operator==(const Accepted&) const = default;
};
struct Rifiutato {
  std::string client_id;
  std::string message;
  bool operator==(const Rifiutato&) const = default;
};
struct InvitoUsato {
  std::string digest;
  std::uint32_t usi = 0;
  bool operator==(const InvitoUsato&) const = default;
};
// Asks for the evaluation of `punto` with a dictated invite code; its content is not
// looked at here.
struct ValutaCodice {
  std::string richiesta;
  std::string id;
  std::string punto;
  bool operator==(const ValutaCodice&) const = default;
};
struct BacklogDone {
  std::uint64_t delivered = 0;
  bool operator==(const BacklogDone&) const = default;
};
struct Pong {
  bool operator==(const Pong&) const = default;
};
struct Error {
  std::string message;
  std::optional<std::string> codice;
  bool operator==(const Error&) const = default;
};
struct RientroInAttesa {
  std::uint64_t fino_ms = 0;
  std::optional<std::string> message_id;
  bool operator==(const RientroInAttesa&) const = default;
};
// A frame of a kind this client does not list.
struct Ignoto {
  bool operator==(const Ignoto&) const = default;
};

}  // namespace server_frame

struct ServerFrame {
  using Challenge = server_frame::Challenge;
  using Authenticated = server_frame::Authenticated;
  using SealedDeliver = server_frame::SealedDeliver;
  using Deliver = server_frame::Deliver;
  using Accepted = server_frame::Accepted;
  using Rifiutato = server_frame::Rifiutato;
  using InvitoUsato = server_frame::InvitoUsato;
  using ValutaCodice = server_frame::ValutaCodice;
  using BacklogDone = server_frame::BacklogDone;
  using Pong = server_frame::Pong;
  using Error = server_frame::Error;
  using RientroInAttesa = server_frame::RientroInAttesa;
  using Ignoto = server_frame::Ignoto;

  std::variant<Challenge, Authenticated, SealedDeliver, Deliver, Accepted, Rifiutato, InvitoUsato, ValutaCodice,
               BacklogDone, Pong, Error, RientroInAttesa, Ignoto>
      value;

  bool operator==(const ServerFrame&) const = default;
};

// The device generation that a device presents when it authenticates.
struct GenerazionePresentata {
  std::uint64_t numero = 0;
  Sig64 firma{};

  bool operator==(const GenerazionePresentata&) const = default;
};

// The variants of ClientFrame: outside it, so that their member initialisers already count where
// its variant is declared.
namespace client_frame {

struct Authenticate {
  IdentityAddress address;
  Uuid device;
  // Over the websocket authentication transcript.
  Sig64 signature{};
  std::optional<GenerazionePresentata> generazione;
  std::optional<std::uint8_t> catena_account;
  bool operator==(const Authenticate&) const = default;
};
struct Send {
  // Repeated by the service in its answer.
  std::string client_id;
  IdentityAddress to;
  Uuid to_device;
  std::optional<InitialMessage> initial;
  Envelope envelope;
  bool urgente = false;
  // Frames stored without the flag wake the recipient.
  bool sveglia = true;
  // 32 lower-case hex digits, so that a retried send is recognised.
  std::optional<std::string> idempotenza;
  bool operator==(const Send&) const = default;
};
struct Ack {
  std::string message_id;
  bool operator==(const Ack&) const = default;
};
// Answers a "valuta_parole" frame; `punto` is none when the code cannot evaluate it.
struct CodiceValutato {
  std::string richiesta;
  std::string id;
  std::optional<std::string> punto;
  bool operator==(const CodiceValutato&) const = default;
};
struct Ping {
  bool operator==(const Ping&) const = default;
};

}  // namespace client_frame

struct ClientFrame {
  using Authenticate = client_frame::Authenticate;
  using Send = client_frame::Send;
  using Ack = client_frame::Ack;
  using CodiceValutato = client_frame::CodiceValutato;
  using Ping = client_frame::Ping;

  std::variant<Authenticate, Send, Ack, CodiceValutato, Ping> value;

  bool operator==(const ClientFrame&) const = default;
};

}  // namespace qv::protocol
