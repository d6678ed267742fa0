/*
 * Defines the body carried inside group messages together with its JSON form. GroupBody has a
 * separate optional member for each special kind of content, and a control action is one
 * alternative of a variant. The specializations in the second half tie these types to JSON: Record
 * pairs keys with members, while UnitEnum and Tagged pair names with positions. A new member or
 * alternative therefore needs its entry there as well, and serialize_group_body and
 * parse_group_body both go through that mapping.
 */
#pragma once
// The plaintext of every group application message, and the control actions it may carry.
// Which members are present says what the message is.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"

namespace qv::client::gruppi::mls {

// The order is tied to the tags in UnitEnum below: Entro is value 1 and is written "entro".
enum class PassoChiamata : std::uint8_t { Apre, Entro, Esco };

struct ControlloGruppo {
  struct Rinomina {
    std::string nome;
    bool operator==(const Rinomina&) const = default;
  };
  // An empty emoji withdraws the reaction.
  struct Reazione {
    std::string target;
    std::string emoji;
    bool operator==(const Reazione&) const = default;
  };
  struct EliminaMessaggio {
    std::string target;
    bool operator==(const EliminaMessaggio&) const = default;
  };
  // No picture removes the group's.
  struct Immagine {
    std::optional<protocol::AttachmentRef> allegato;
    bool operator==(const Immagine&) const = default;
  };
  // The chosen answers' indexes; none withdraws the vote.
  struct Voto {
    std::string target;
    // Each index takes one byte, ample for the 12 options a poll is built with.
    Bytes scelte;
    bool operator==(const Voto&) const = default;
  };
  // `rifiuto`: the member never agreed to be added and goes at once; a reader that knows no
  // refusal takes it as a leave.
  struct Esco {
    bool rifiuto = false;
    bool operator==(const Esco&) const = default;
  };
  struct Chiamata {
    std::string call_id;
    PassoChiamata passo = PassoChiamata::Apre;
    bool video = false;
    std::vector<std::string> capacita;
    bool operator==(const Chiamata&) const = default;
  };
  // An action of a later version.
  struct Ignoto {
    bool operator==(const Ignoto&) const = default;
  };

  // Holds exactly one action. The order of the alternatives has to match `tags` in the Tagged
  // specialization, with Ignoto at the index named by `catch_all`.
  std::variant<Rinomina, Reazione, EliminaMessaggio, Immagine, Voto, Esco, Chiamata, Ignoto> value;

  bool operator==(const ControlloGruppo&) const = default;
};

struct Scrittura {
  bool attiva = false;
  std::uint64_t quando_ms = 0;
  bool operator==(const Scrittura&) const = default;
};

// Pairs a timed attachment with its caption, because GroupBody::text then carries the notice
// instead. encrypt_group_body leaves `testo` empty when the attachment is also protected.
struct ATempoNelGruppo {
  protocol::AttachmentRef allegato;
  std::string testo;
  bool operator==(const ATempoNelGruppo&) const = default;
};

struct GroupBody {
  // With a view-once or timed attachment, a notice for readers that know neither.
  std::string text;
  // Labels of the group's archive members at the time the body was built.
  std::vector<std::string> archive_recipients;
  std::optional<protocol::AttachmentRef> attachment;
  // Empty for messages built by encrypt_control_body, which have no id of their own.
  std::string uid;
  bool forwarded = false;
  std::optional<std::string> reply_to;
  // encrypt_poll_body repeats the poll's question in `text`.
  std::optional<protocol::Sondaggio> sondaggio;
  std::optional<ControlloGruppo> controllo;
  std::optional<Scrittura> scrittura;
  // An optional around the map keeps a message with an empty map distinct from one that carries no
  // permissions.
  std::optional<std::map<std::string, std::string>> permessi;
  // encrypt_group_body fills at most one of `attachment`, `a_vista` and `a_tempo`.
  std::optional<protocol::AttachmentRef> a_vista;
  std::optional<ATempoNelGruppo> a_tempo;

  bool operator==(const GroupBody&) const = default;
};

Bytes serialize_group_body(const GroupBody& body);
// The fault is the reader's own description.
[[nodiscard]] protocol::json::Result<GroupBody> parse_group_body(ByteView plaintext);

}  // namespace qv::client::gruppi::mls

namespace qv::protocol::json {

template <>
struct UnitEnum<client::gruppi::mls::PassoChiamata> {
  // Indexed by the enum's value, so a new step goes at the same position in both, and the array
  // size grows with it.
  static constexpr std::array<std::string_view, 3> tags = {"apre", "entro", "esco"};
};

// The quoted keys are what other devices read, so a C++ member can be renamed freely but its key
// cannot. The same holds for every Record below.
template <>
struct Record<client::gruppi::mls::ControlloGruppo::Rinomina> {
  using C = client::gruppi::mls::ControlloGruppo::Rinomina;
  static constexpr std::string_view expecting = "struct Rinomina";
  static constexpr auto fields = Fields{field("nome", &C::nome)};
};

template <>
struct Record<client::gruppi::mls::ControlloGruppo::Reazione> {
  using C = client::gruppi::mls::ControlloGruppo::Reazione;
  static constexpr std::string_view expecting = "struct Reazione";
  static constexpr auto fields = Fields{field("target", &C::target), field("emoji", &C::emoji)};
};

template <>
struct Record<client::gruppi::mls::ControlloGruppo::EliminaMessaggio> {
  using C = client::gruppi::mls::ControlloGruppo::EliminaMessaggio;
  static constexpr std::string_view expecting = "struct EliminaMessaggio";
  static constexpr auto fields = Fields{field("target", &C::target)};
};

template <>
struct Record<client::gruppi::mls::ControlloGruppo::Immagine> {
  using C = client::gruppi::mls::ControlloGruppo::Immagine;
  static constexpr std::string_view expecting = "struct Immagine";
  static constexpr auto fields = Fields{field("allegato", &C::allegato, defaulted)};
};

template <>
struct Record<client::gruppi::mls::ControlloGruppo::Voto> {
  using C = client::gruppi::mls::ControlloGruppo::Voto;
  static constexpr std::string_view expecting = "struct Voto";
  static constexpr auto fields = Fields{field("target", &C::target), field("scelte", &C::scelte)};
};

template <>
struct Record<client::gruppi::mls::ControlloGruppo::Esco> {
  using C = client::gruppi::mls::ControlloGruppo::Esco;
  static constexpr std::string_view expecting = "struct Esco";
  // Marked both `defaulted` and `omit_empty`, so an ordinary leave need not carry the key.
  static constexpr auto fields = Fields{field("rifiuto", &C::rifiuto, defaulted, omit_empty)};
};

template <>
struct Record<client::gruppi::mls::ControlloGruppo::Chiamata> {
  using C = client::gruppi::mls::ControlloGruppo::Chiamata;
  static constexpr std::string_view expecting = "struct Chiamata";
  static constexpr auto fields = Fields{
      field("call_id", &C::call_id),
      field("passo", &C::passo),
      field("video", &C::video),
      field("capacita", &C::capacita, defaulted, omit_empty),
  };
};

template <>
struct Record<client::gruppi::mls::ControlloGruppo::Ignoto> {
  static constexpr std::string_view expecting = "struct Ignoto";
  static constexpr auto fields = Fields{};
};

template <>
struct Tagged<client::gruppi::mls::ControlloGruppo> {
  static constexpr auto member = &client::gruppi::mls::ControlloGruppo::value;
  // Internally tagged: this key sits in the same object as the action's own fields, so no action
  // may have a field called "azione".
  static constexpr std::string_view tag_key = "azione";
  static constexpr std::string_view expecting = "internally tagged enum ControlloGruppo";
  // Matched to the variant by position: index 1 is "reazione" and Reazione, index 6 "chiamata" and
  // Chiamata. An entry out of place would give an action another one's name.
  static constexpr std::array<std::string_view, 8> tags = {"rinomina", "reazione", "elimina_messaggio", "immagine",
                                                           "voto",     "esco",     "chiamata",          "ignoto"};
  // The index of Ignoto, which takes in tags not listed here. Adding an alternative before it
  // means raising this number too.
  static constexpr std::size_t catch_all = 7;
};

template <>
struct Record<client::gruppi::mls::Scrittura> {
  using C = client::gruppi::mls::Scrittura;
  static constexpr std::string_view expecting = "struct Scrittura";
  static constexpr auto fields = Fields{field("attiva", &C::attiva), field("quando_ms", &C::quando_ms)};
};

template <>
struct Record<client::gruppi::mls::ATempoNelGruppo> {
  using C = client::gruppi::mls::ATempoNelGruppo;
  static constexpr std::string_view expecting = "struct ATempoNelGruppo";
  static constexpr auto fields = Fields{field("allegato", &C::allegato), field("testo", &C::testo, defaulted, omit_empty)};
};

template <>
struct Record<client::gruppi::mls::GroupBody> {
  using B = client::gruppi::mls::GroupBody;
  static constexpr std::string_view expecting = "struct GroupBody";
  // Only `text` and `archive_recipients` lack the `defaulted` mark. A field added later needs it
  // if bodies written without that key are still to be read.
  static constexpr auto fields = Fields{
      field("text", &B::text),
      field("archive_recipients", &B::archive_recipients),
      field("attachment", &B::attachment, defaulted, omit_empty),
      field("uid", &B::uid, defaulted),
      field("forwarded", &B::forwarded, defaulted, omit_empty),
      field("reply_to", &B::reply_to, defaulted, omit_empty),
      field("sondaggio", &B::sondaggio, defaulted, omit_empty),
      field("controllo", &B::controllo, defaulted, omit_empty),
      field("scrittura", &B::scrittura, defaulted, omit_empty),
      field("permessi", &B::permessi, defaulted, omit_empty),
      field("a_vista", &B::a_vista, defaulted, omit_empty),
      field("a_tempo", &B::a_tempo, defaulted, omit_empty),
  };
};

template <>
struct Codec<client::gruppi::mls::GroupBody> : DeclaredCodec<client::gruppi::mls::GroupBody> {};
// Keeps other translation units from instantiating the codec themselves; the single definition is
// in corpo.cpp, and linking relies on it.
extern template struct DeclaredCodec<client::gruppi::mls::GroupBody>;

}  // namespace qv::protocol::json
