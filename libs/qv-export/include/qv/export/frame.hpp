#pragma once
// The body frames of the export archive: thirteen kinds in a fixed order, each a record of
// named fields, read from a CBOR map in any order or from an array in field order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::esportazione {

struct Identity {
  std::string address;
  std::string username;
  std::string device;
  SecretString signing_seed;
  SecretString dh_secret;
  SecretString access_key;
  std::optional<std::string> chiave_account;
  std::optional<SecretString> chiave_account_privata;
  std::optional<std::string> mia_foto;
  std::optional<std::string> mia_foto_chi;
  std::optional<std::string> mio_nome;
  std::optional<SecretString> riserva;
  std::optional<std::string> primo_contatto;
  std::optional<std::string> passa_dal_server;
  bool operator==(const Identity&) const = default;
};

struct PublicIdentity {
  std::string address;
  std::string username;
  bool operator==(const PublicIdentity&) const = default;
};

struct Contact {
  std::string address;
  std::string username;
  std::string identity;
  bool verified = false;
  bool pinned = false;
  std::optional<std::uint64_t> muted_until_ms;
  bool archived = false;
  bool blocked = false;
  std::optional<std::string> nome_mostrato;
  std::uint64_t profilo_versione = 0;
  std::optional<std::string> soprannome;
  std::uint32_t scomparsa = 0;
  bool scritto = false;
  bool ricevuto = false;
  std::optional<bool> chiamate;
  std::optional<bool> inviti;
  std::optional<std::uint64_t> pausa_fino_ms;
  bool richiesta = false;
  bool rifiutata = false;
  std::optional<std::uint64_t> recisa_dal_ms;
  bool recisa_distrutta = false;
  bool recisa_bloccata_prima = false;
  std::optional<std::string> discrezione;
  std::optional<std::string> foto_miniatura;
  std::uint64_t foto_versione = 0;
  bool niente_schermate_mio = false;
  bool niente_schermate_suo = false;
  // Whether `nome_mostrato` was cut to its display form; an archive written before says nothing.
  std::optional<bool> nome_tagliato;
  bool operator==(const Contact&) const = default;
};

struct Message {
  std::string peer;
  bool outgoing = false;
  std::string body;
  std::uint64_t at_ms = 0;
  std::string state;
  std::vector<std::string> archive_recipients;
  std::string uid;
  std::optional<std::string> speciale;
  std::optional<std::string> allegato;
  std::optional<std::string> sistema;
  bool deleted = false;
  bool forwarded = false;
  std::optional<std::string> reply_to;
  bool edited = false;
  bool operator==(const Message&) const = default;
};

struct Session {
  std::string peer;
  std::string device;
  SecretString snapshot;
  bool operator==(const Session&) const = default;
};

struct MlsState {
  SecretString state;
  bool operator==(const MlsState&) const = default;
};

struct Group {
  std::string id;
  std::string name;
  std::uint64_t epoch = 0;
  std::string members;
  std::string locali;
  std::optional<std::string> mia_chiave_mls;
  std::uint32_t scomparsa = 0;
  bool operator==(const Group&) const = default;
};

struct GroupMessage {
  std::string group;
  bool outgoing = false;
  std::string sender;
  std::string body;
  std::uint64_t at_ms = 0;
  std::vector<std::string> archive_recipients;
  std::optional<std::string> allegato;
  std::string uid;
  std::optional<std::string> reply_to;
  std::optional<std::string> sondaggio;
  std::optional<std::string> voti;
  bool forwarded = false;
  bool deleted = false;
  bool edited = false;
  std::optional<std::string> speciale;
  bool operator==(const GroupMessage&) const = default;
};

struct KtCheckpoint {
  std::uint64_t size = 0;
  std::string root;
  bool operator==(const KtCheckpoint&) const = default;
};

struct Media {
  std::string id;
  std::uint64_t inizio = 0;
  Bytes dati;
  bool operator==(const Media&) const = default;
};

struct MediaChiuso {
  std::string id;
  std::uint64_t taglia = 0;
  std::string sha256;
  bool operator==(const MediaChiuso&) const = default;
};

struct Pacco {
  std::string nome;
  std::uint64_t taglia = 0;
  std::string sha256;
  std::vector<std::string> allegati;
  bool operator==(const Pacco&) const = default;
};

struct End {
  std::uint64_t frame_count = 0;
  // Hex digits of the padding's length; empty: no padding.
  std::string riempimento;
  bool operator==(const End&) const = default;
};

// In the kinds' fixed order.
using Frame = std::variant<Identity, PublicIdentity, Contact, Message, Session, MlsState, Group, GroupMessage,
                           KtCheckpoint, Media, MediaChiuso, Pacco, End>;

// The kind's written name: "identity", "public_identity" ...
std::string_view kind_name(const Frame& frame);

// One CBOR item; the description of the first fault otherwise.
[[nodiscard]] std::expected<Frame, std::string> decode_frame(ByteView item);
// The same into `out`, which after a failure holds part of the item.
[[nodiscard]] std::expected<void, std::string> decode_frame_into(ByteView item, Frame& out);
// Definite lengths, shortest heads, fields in their order, the omitted ones left out. The
// buffer wipes itself: identity, session and MLS frames carry secrets.
SecretBytes encode_frame(const Frame& frame);
// The same into `out`, emptied first: a buffer kept from frame to frame grows only to the largest.
void encode_frame_into(const Frame& frame, SecretBytes& out);

// Key material, or a message whose attachment or special body may lead to some.
bool holds_private_material(const Frame& frame);

}  // namespace qv::esportazione
