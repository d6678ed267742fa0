#pragma once
// JSON of the websocket frames. Both are tagged by "type" inside the object; only the
// service's frames read an unlisted tag, as Ignoto.

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/records/envelope.hpp"
#include "qv/protocol/records/prekeys.hpp"
#include "qv/protocol/records/sealed.hpp"

namespace qv::protocol::json {

template <>
struct UnitEnum<SpecieCanale> {
  static constexpr std::array<std::string_view, 4> tags = {"account", "invito", "richiesta", "permesso"};
};

template <>
struct Record<Canale> {
  static constexpr std::string_view expecting = "struct Canale";
  static constexpr auto fields = std::tuple{
      field("digest", &Canale::digest),
      field("specie", &Canale::specie),
  };
};

template <>
struct Record<ServerFrame::Challenge> {
  static constexpr std::string_view expecting = "struct variant ServerFrame::Challenge";
  static constexpr auto fields = std::tuple{field("nonce", &ServerFrame::Challenge::nonce)};
};

template <>
struct Record<ServerFrame::Authenticated> {
  static constexpr std::string_view expecting = "struct variant ServerFrame::Authenticated";
  static constexpr auto fields = std::tuple{field("counts", &ServerFrame::Authenticated::counts)};
};

template <>
struct Record<ServerFrame::SealedDeliver> {
  using F = ServerFrame::SealedDeliver;
  static constexpr std::string_view expecting = "struct variant ServerFrame::SealedDeliver";
  static constexpr auto fields = std::tuple{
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
  static constexpr auto fields = std::tuple{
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
  static constexpr auto fields = std::tuple{
      field("client_id", &F::client_id),
      field("message_id", &F::message_id),
  };
};

template <>
struct Record<ServerFrame::Rifiutato> {
  using F = ServerFrame::Rifiutato;
  static constexpr std::string_view expecting = "struct variant ServerFrame::Rifiutato";
  static constexpr auto fields = std::tuple{
      field("client_id", &F::client_id),
      field("message", &F::message),
  };
};

template <>
struct Record<ServerFrame::InvitoUsato> {
  using F = ServerFrame::InvitoUsato;
  static constexpr std::string_view expecting = "struct variant ServerFrame::InvitoUsato";
  static constexpr auto fields = std::tuple{
      field("digest", &F::digest),
      field("usi", &F::usi),
  };
};

template <>
struct Record<ServerFrame::ValutaCodice> {
  using F = ServerFrame::ValutaCodice;
  static constexpr std::string_view expecting = "struct variant ServerFrame::ValutaCodice";
  static constexpr auto fields = std::tuple{
      field("richiesta", &F::richiesta),
      field("id", &F::id),
      field("punto", &F::punto),
  };
};

template <>
struct Record<ServerFrame::BacklogDone> {
  static constexpr std::string_view expecting = "struct variant ServerFrame::BacklogDone";
  static constexpr auto fields = std::tuple{field("delivered", &ServerFrame::BacklogDone::delivered)};
};

template <>
struct Record<ServerFrame::Pong> {
  static constexpr std::string_view expecting = "unit variant ServerFrame::Pong";
  static constexpr std::tuple<> fields{};
};

template <>
struct Record<ServerFrame::Error> {
  using F = ServerFrame::Error;
  static constexpr std::string_view expecting = "struct variant ServerFrame::Error";
  static constexpr auto fields = std::tuple{
      field("message", &F::message),
      field("codice", &F::codice, defaulted),
  };
};

template <>
struct Record<ServerFrame::RientroInAttesa> {
  using F = ServerFrame::RientroInAttesa;
  static constexpr std::string_view expecting = "struct variant ServerFrame::RientroInAttesa";
  static constexpr auto fields = std::tuple{
      field("fino_ms", &F::fino_ms),
      field("message_id", &F::message_id, defaulted),
  };
};

template <>
struct Record<ServerFrame::Ignoto> {
  static constexpr std::string_view expecting = "unit variant ServerFrame::Ignoto";
  static constexpr std::tuple<> fields{};
};

template <>
struct Tagged<ServerFrame> {
  static constexpr auto member = &ServerFrame::value;
  static constexpr std::string_view tag_key = "type";
  static constexpr std::string_view expecting = "internally tagged enum ServerFrame";
  static constexpr std::array<std::string_view, 13> tags = {
      "challenge", "authenticated", "sealed_deliver", "deliver", "accepted",          "rifiutato", "invito_usato",
      "valuta_parole", "backlog_done", "pong",      "error",   "rientro_in_attesa", "ignoto"};
  static constexpr std::size_t catch_all = 12;
};

template <>
struct Codec<ServerFrame> : DeclaredCodec<ServerFrame> {};
extern template struct DeclaredCodec<ServerFrame>;

template <>
struct Record<GenerazionePresentata> {
  static constexpr std::string_view expecting = "struct GenerazionePresentata";
  static constexpr auto fields = std::tuple{
      field("numero", &GenerazionePresentata::numero),
      field("firma", &GenerazionePresentata::firma),
  };
};

template <>
struct Record<ClientFrame::Authenticate> {
  using F = ClientFrame::Authenticate;
  static constexpr std::string_view expecting = "struct variant ClientFrame::Authenticate";
  static constexpr auto fields = std::tuple{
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
  static constexpr auto fields = std::tuple{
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
  static constexpr auto fields = std::tuple{field("message_id", &ClientFrame::Ack::message_id)};
};

template <>
struct Record<ClientFrame::CodiceValutato> {
  using F = ClientFrame::CodiceValutato;
  static constexpr std::string_view expecting = "struct variant ClientFrame::CodiceValutato";
  static constexpr auto fields = std::tuple{
      field("richiesta", &F::richiesta),
      field("id", &F::id),
      field("punto", &F::punto),
  };
};

template <>
struct Record<ClientFrame::Ping> {
  static constexpr std::string_view expecting = "unit variant ClientFrame::Ping";
  static constexpr std::tuple<> fields{};
};

template <>
struct Tagged<ClientFrame> {
  static constexpr auto member = &ClientFrame::value;
  static constexpr std::string_view tag_key = "type";
  static constexpr std::string_view expecting = "internally tagged enum ClientFrame";
  static constexpr std::array<std::string_view, 5> tags = {"authenticate", "send", "ack", "parole_valutate", "ping"};
};

template <>
struct Codec<ClientFrame> : DeclaredCodec<ClientFrame> {};
extern template struct DeclaredCodec<ClientFrame>;

}  // namespace qv::protocol::json

namespace qv::protocol {

// One websocket text message from the service; nothing but white space may follow the frame.
json::Result<ServerFrame> parse_server_frame(std::string_view text);

std::string client_frame_to_json(const ClientFrame& frame);
void serialize_client_frame(json::Writer& out, const ClientFrame& frame);
// A frame stored as its bare text.
json::Result<ClientFrame> parse_client_frame(std::string_view text);
// A frame held as a buffered value; the tag may also be the variant's number.
json::Result<ClientFrame> read_client_frame(const json::Value& value);

}  // namespace qv::protocol
