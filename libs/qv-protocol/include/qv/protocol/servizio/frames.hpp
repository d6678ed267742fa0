/*
 * Models both directions of the websocket as two variants, ServerFrame and ClientFrame, whose
 * alternatives are small structs told apart in JSON by a "type" tag. Incoming text goes through
 * parse_server_frame, and the caller then acts on the alternative that `value` holds; outgoing
 * frames are built as a ClientFrame and written by client_frame_to_json or serialize_client_frame.
 * Client frames can also be read back, because they are stored. Three lists must stay in step for
 * each direction: the variant's alternatives, their Record specialisations and the tag array,
 * which is matched to the variant by position.
 */
#pragma once
// The frames of the service's websocket: what the service sends (read only here) and what
// the client sends.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

// The order is tied to the tag array in UnitEnum<SpecieCanale>; reordering one without the other
// swaps the meaning of the tags without a compile error.
enum class SpecieCanale : std::uint8_t { Account, Invito, Richiesta, Permesso };

// The reason the service closes a device's older socket with when the device connects again.
inline constexpr std::string_view kChiusuraSostituita = "un'altra connessione di questo dispositivo ha preso il suo posto";

// The channel by which a sealed delivery came.
struct Canale {
  std::string digest;
  // The initialiser serves only objects built in code: the Record does not mark "specie" as
  // defaulted, so a channel without that key is not read as Account.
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
// Unlike Deliver, it has no sender fields: the sender is hidden inside `sealed`, and only the
// optional channel tells how the message came.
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
  // None when the envelope comes without an initial message; callers must check before using it.
  std::optional<InitialMessage> initial;
  Envelope envelope;
  std::uint64_t received_at_ms = 0;
  bool operator==(const Deliver&) const = default;
};
struct Accepted {
  // The value the client put in Send::client_id, by which the answer is matched to the waiting
  // send; `message_id` is a separate identifier.
  std::string client_id;
  std::string message_id;
  bool operator==(const Accepted&) const = default;
};
struct Rifiutato {
  // Same matching as in Accepted, but the second string is a message and not an identifier, so the
  // two answers must be told apart by type.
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
  // `richiesta` and `id` return in CodiceValutato beside the evaluated point, so both must be kept
  // until the answer is built.
  std::string richiesta;
  std::string id;
  std::string punto;
  bool operator==(const ValutaCodice&) const = default;
};
struct BacklogDone {
  std::uint64_t delivered = 0;
  bool operator==(const BacklogDone&) const = default;
};
// With no members, any two Pong values are equal; the frame says nothing beyond its kind.
struct Pong {
  bool operator==(const Pong&) const = default;
};
struct Error {
  std::string message;
  // May be absent, so handling must not depend on it; `message` is the part that is required.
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

// A default-built ServerFrame holds a Challenge with an empty nonce, because std::variant starts
// with its first alternative; there is no empty state to test for.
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

  // An alternative's position here selects its tag in Tagged<ServerFrame>, and Ignoto's position
  // is repeated there as `catch_all`. Adding or moving an alternative means updating both.
  std::variant<Challenge, Authenticated, SealedDeliver, Deliver, Accepted, Rifiutato, InvitoUsato, ValutaCodice,
               BacklogDone, Pong, Error, RientroInAttesa, Ignoto>
      value;

  // The variant compares the alternative first and then its contents, so a Pong and an Ignoto
  // differ although neither has members.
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
  // None leaves the key out of the frame, and so does `catena_account`; a catena_account of 0 is
  // still a present value, distinct from none.
  std::optional<GenerazionePresentata> generazione;
  std::optional<std::uint8_t> catena_account;
  bool operator==(const Authenticate&) const = default;
};
struct Send {
  // Repeated by the service in its answer.
  std::string client_id;
  // One Send addresses a single device, so reaching several devices takes one frame for each.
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
  // The identifier that came with the delivery, not the client_id of a frame this client sent.
  std::string message_id;
  bool operator==(const Ack&) const = default;
};
// Answers a "valuta_parole" frame; `punto` is none when the code cannot evaluate it.
struct CodiceValutato {
  std::string richiesta;
  std::string id;
  // None is a valid answer and not a failure to reply: the service still gets `richiesta` and `id`
  // back.
  std::optional<std::string> punto;
  bool operator==(const CodiceValutato&) const = default;
};
struct Ping {
  bool operator==(const Ping&) const = default;
};

}  // namespace client_frame

// A default-built ClientFrame is an Authenticate with its defaults, so `value` must be assigned
// before the frame is sent.
struct ClientFrame {
  using Authenticate = client_frame::Authenticate;
  using Send = client_frame::Send;
  using Ack = client_frame::Ack;
  using CodiceValutato = client_frame::CodiceValutato;
  using Ping = client_frame::Ping;

  // The order matters beyond this header: a buffered frame may give its tag as the variant's
  // number, so moving an alternative changes how stored numbers read. Number 1 is Send and number
  // 4 is Ping; new alternatives belong at the end.
  std::variant<Authenticate, Send, Ack, CodiceValutato, Ping> value;

  bool operator==(const ClientFrame&) const = default;
};

}  // namespace qv::protocol

// JSON of the websocket frames. Both are tagged by "type" inside the object; only the
// service's frames read an unlisted tag, as Ignoto.
namespace qv::protocol::json {

template <>
struct UnitEnum<SpecieCanale> {
  // Matched by position, so index 1, "invito", is SpecieCanale::Invito. The array size must grow
  // with the enumeration, or the new enumerator has no tag.
  static constexpr std::array<std::string_view, 4> tags = {"account", "invito", "richiesta", "permesso"};
};

template <>
struct Record<Canale> {
  static constexpr std::string_view expecting = "struct Canale";
  static constexpr auto fields = Fields{
      field("digest", &Canale::digest),
      field("specie", &Canale::specie),
  };
};

template <>
struct Record<ServerFrame::Challenge> {
  static constexpr std::string_view expecting = "struct variant ServerFrame::Challenge";
  static constexpr auto fields = Fields{field("nonce", &ServerFrame::Challenge::nonce)};
};

template <>
struct Record<ServerFrame::Authenticated> {
  static constexpr std::string_view expecting = "struct variant ServerFrame::Authenticated";
  static constexpr auto fields = Fields{field("counts", &ServerFrame::Authenticated::counts)};
};

template <>
struct Record<ServerFrame::SealedDeliver> {
  using F = ServerFrame::SealedDeliver;
  static constexpr std::string_view expecting = "struct variant ServerFrame::SealedDeliver";
  // A delivery without "canale" reads as none; the other three keys are required.
  static constexpr auto fields = Fields{
      field("message_id", &F::message_id),
      field("sealed", &F::sealed),
      field("received_at_ms", &F::received_at_ms),
      field("canale", &F::canale, defaulted),
  };
};

template <>
struct Record<ServerFrame::Deliver> {
  using F = ServerFrame::Deliver;
  static constexpr std::string_view expecting = "struct variant ServerFrame::Deliver";
  // No entry is marked as defaulted, and that includes the optional `initial`; the array form
  // therefore needs a place for it, null included.
  static constexpr auto fields = Fields{
      field("message_id", &F::message_id),
      field("from", &F::from),
      field("from_device", &F::from_device),
      field("initial", &F::initial),
      field("envelope", &F::envelope),
      field("received_at_ms", &F::received_at_ms),
  };
};

template <>
struct Record<ServerFrame::Accepted> {
  using F = ServerFrame::Accepted;
  static constexpr std::string_view expecting = "struct variant ServerFrame::Accepted";
  // These keys stand beside the tag in one object:
  // {"type":"accepted","client_id":"a","message_id":"b"} gives Accepted with client_id a and
  // message_id b.
  static constexpr auto fields = Fields{
      field("client_id", &F::client_id),
      field("message_id", &F::message_id),
  };
};

template <>
struct Record<ServerFrame::Rifiutato> {
  using F = ServerFrame::Rifiutato;
  static constexpr std::string_view expecting = "struct variant ServerFrame::Rifiutato";
  static constexpr auto fields = Fields{
      field("client_id", &F::client_id),
      field("message", &F::message),
  };
};

template <>
struct Record<ServerFrame::InvitoUsato> {
  using F = ServerFrame::InvitoUsato;
  static constexpr std::string_view expecting = "struct variant ServerFrame::InvitoUsato";
  static constexpr auto fields = Fields{
      field("digest", &F::digest),
      field("usi", &F::usi),
  };
};

template <>
struct Record<ServerFrame::ValutaCodice> {
  using F = ServerFrame::ValutaCodice;
  static constexpr std::string_view expecting = "struct variant ServerFrame::ValutaCodice";
  static constexpr auto fields = Fields{
      field("richiesta", &F::richiesta),
      field("id", &F::id),
      field("punto", &F::punto),
  };
};

template <>
struct Record<ServerFrame::BacklogDone> {
  static constexpr std::string_view expecting = "struct variant ServerFrame::BacklogDone";
  static constexpr auto fields = Fields{field("delivered", &ServerFrame::BacklogDone::delivered)};
};

template <>
struct Record<ServerFrame::Pong> {
  static constexpr std::string_view expecting = "unit variant ServerFrame::Pong";
  // The list is empty because the tag alone is the whole frame: {"type":"pong"}.
  static constexpr Fields<> fields{};
};

template <>
struct Record<ServerFrame::Error> {
  using F = ServerFrame::Error;
  static constexpr std::string_view expecting = "struct variant ServerFrame::Error";
  // An error without "codice" reads as none, so a plain message is enough.
  static constexpr auto fields = Fields{
      field("message", &F::message),
      field("codice", &F::codice, defaulted),
  };
};

template <>
struct Record<ServerFrame::RientroInAttesa> {
  using F = ServerFrame::RientroInAttesa;
  static constexpr std::string_view expecting = "struct variant ServerFrame::RientroInAttesa";
  // `fino_ms` is required although the struct initialises it to 0; only "message_id" may be
  // missing.
  static constexpr auto fields = Fields{
      field("fino_ms", &F::fino_ms),
      field("message_id", &F::message_id, defaulted),
  };
};

template <>
struct Record<ServerFrame::Ignoto> {
  static constexpr std::string_view expecting = "unit variant ServerFrame::Ignoto";
  // Holds nothing, so the unlisted tag and the other keys of such a frame are not available after
  // reading.
  static constexpr Fields<> fields{};
};

template <>
struct Tagged<ServerFrame> {
  static constexpr auto member = &ServerFrame::value;
  static constexpr std::string_view tag_key = "type";
  static constexpr std::string_view expecting = "internally tagged enum ServerFrame";
  // One tag for each alternative, in the variant's order. Tags do not always follow the type
  // names: index 7, "valuta_parole", is ValutaCodice, so a tag cannot be worked out from its type.
  static constexpr std::array<std::string_view, 13> tags = {
      "challenge", "authenticated", "sealed_deliver", "deliver", "accepted",          "rifiutato", "invito_usato",
      "valuta_parole", "backlog_done", "pong",      "error",   "rientro_in_attesa", "ignoto"};
  // Zero-based index of Ignoto, the last of the 13 alternatives. A tag outside the list, say
  // "novita", selects alternative 12 instead of failing the read, so the client can pass over
  // kinds it does not know. A new alternative placed before Ignoto makes this 13.
  static constexpr std::size_t catch_all = 12;
};

// As a full specialisation it takes precedence over the generic codec. It must be visible before
// anything uses Codec<ServerFrame>, or the program is ill-formed.
template <>
struct Codec<ServerFrame> : DeclaredCodec<ServerFrame> {};
// Keeps each including source from instantiating the codec again; exactly one source file has to
// hold the matching explicit instantiation, without which linking fails. It stands after the
// Record and Tagged specialisations that the codec depends on.
extern template struct DeclaredCodec<ServerFrame>;

template <>
struct Record<GenerazionePresentata> {
  static constexpr std::string_view expecting = "struct GenerazionePresentata";
  static constexpr auto fields = Fields{
      field("numero", &GenerazionePresentata::numero),
      field("firma", &GenerazionePresentata::firma),
  };
};

template <>
struct Record<ClientFrame::Authenticate> {
  using F = ClientFrame::Authenticate;
  static constexpr std::string_view expecting = "struct variant ClientFrame::Authenticate";
  // With neither optional part, the object has just the tag, `address`, `device` and `signature`.
  // Both optional entries need the two marks together: one allows the key to be missing on
  // reading, the other leaves it out on writing.
  static constexpr auto fields = Fields{
      field("address", &F::address),
      field("device", &F::device),
      field("signature", &F::signature),
      field("generazione", &F::generazione, defaulted, omit_empty),
      field("catena_account", &F::catena_account, defaulted, omit_empty),
  };
};

template <>
struct Record<ClientFrame::Send> {
  using F = ClientFrame::Send;
  static constexpr std::string_view expecting = "struct variant ClientFrame::Send";
  // `urgente` is left out when false, which is also what a missing key reads as. `sveglia` must
  // not get omit_empty: its default is true, so a false left out on writing would come back as
  // true and wake the recipient. `idempotenza` is left out when none.
  static constexpr auto fields = Fields{
      field("client_id", &F::client_id),
      field("to", &F::to),
      field("to_device", &F::to_device),
      field("initial", &F::initial),
      field("envelope", &F::envelope),
      field("urgente", &F::urgente, defaulted, omit_empty),
      field("sveglia", &F::sveglia, defaulted),
      field("idempotenza", &F::idempotenza, defaulted, omit_empty),
  };
};

template <>
struct Record<ClientFrame::Ack> {
  static constexpr std::string_view expecting = "struct variant ClientFrame::Ack";
  static constexpr auto fields = Fields{field("message_id", &ClientFrame::Ack::message_id)};
};

template <>
struct Record<ClientFrame::CodiceValutato> {
  using F = ClientFrame::CodiceValutato;
  static constexpr std::string_view expecting = "struct variant ClientFrame::CodiceValutato";
  // `punto` has no omit_empty, so a code that could not be evaluated still sends the key, without
  // a value, instead of dropping it.
  static constexpr auto fields = Fields{
      field("richiesta", &F::richiesta),
      field("id", &F::id),
      field("punto", &F::punto),
  };
};

template <>
struct Record<ClientFrame::Ping> {
  static constexpr std::string_view expecting = "unit variant ClientFrame::Ping";
  // No fields: the frame is {"type":"ping"}.
  static constexpr Fields<> fields{};
};

template <>
struct Tagged<ClientFrame> {
  static constexpr auto member = &ClientFrame::value;
  static constexpr std::string_view tag_key = "type";
  static constexpr std::string_view expecting = "internally tagged enum ClientFrame";
  // In the order of ClientFrame's variant; index 3, "parole_valutate", is CodiceValutato. There is
  // no `catch_all` here, so an unlisted tag is a read error and not an unknown frame.
  static constexpr std::array<std::string_view, 5> tags = {"authenticate", "send", "ack", "parole_valutate", "ping"};
};

// Same arrangement as for ServerFrame: the specialisation must come before any use, and the extern
// template below needs its one instantiation in a source file.
template <>
struct Codec<ClientFrame> : DeclaredCodec<ClientFrame> {};
extern template struct DeclaredCodec<ClientFrame>;

}  // namespace qv::protocol::json

namespace qv::protocol {

// One websocket text message from the service; nothing but white space may follow the frame.
[[nodiscard]] json::Result<ServerFrame> parse_server_frame(std::string_view text);

// Gives the frame as a text of its own, the form that parse_client_frame reads back.
std::string client_frame_to_json(const ClientFrame& frame);
// Writes into a Writer that the caller already holds, so a frame can become part of a larger JSON
// text; read_client_frame is the counterpart for a frame nested that way.
void serialize_client_frame(json::Writer& out, const ClientFrame& frame);
// A frame stored as its bare text.
[[nodiscard]] json::Result<ClientFrame> parse_client_frame(std::string_view text);
// A frame held as a buffered value; the tag may also be the variant's number.
[[nodiscard]] json::Result<ClientFrame> read_client_frame(const json::Value& value);

}  // namespace qv::protocol
