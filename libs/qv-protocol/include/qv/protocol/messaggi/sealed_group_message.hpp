/*
 * Defines the group row as plain values and, in the second namespace, the tables that map it to
 * JSON. A table pairs a JSON key with a member pointer, so reading and writing share one list; a
 * member added to a struct but not to its table would still be compared by operator== yet be left
 * out of the JSON. The poll and the notice are optional records nested in the row.
 */
#pragma once
// A stored group message row. Polls keep their votes in a table of their own; the row holds
// only the question, the choices and whether several may be picked.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/messaggi/a_vista.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::protocol {

struct Sondaggio {
  std::string domanda;
  std::vector<std::string> opzioni;
  bool multipla = false;

  bool operator==(const Sondaggio&) const = default;
};

// What a group's history shows in place of a message: a member who left, one who would not be
// added, or the group's new name; `chi` is the member's label.
struct AvvisoDiGruppo {
  enum class Tipo : std::uint8_t { Uscita, Rifiuto, Rinomina };
  Tipo tipo = Tipo::Uscita;
  std::string chi;
  // Nothing in the type ties this to Tipo::Rinomina, so test it before use even when `tipo` says
  // the group was renamed.
  std::optional<std::string> nome;

  bool operator==(const AvvisoDiGruppo&) const = default;
};

struct SealedGroupMessage {
  std::string sender;
  std::string body;
  std::optional<AttachmentRef> attachment;
  std::string uid;
  bool forwarded = false;
  std::optional<std::string> reply_to;
  bool deleted = false;
  std::optional<Sondaggio> sondaggio;
  std::vector<std::string> archive_recipients;
  bool edited = false;
  std::optional<MessageBody> speciale;
  std::optional<AVista> a_vista;
  std::optional<AttachmentRef> a_vista_rif;
  std::vector<std::string> a_vista_aperte;
  std::optional<ATempo> a_tempo;
  std::optional<std::string> perche_non_partito;
  std::optional<AvvisoDiGruppo> avviso;

  // Compares member by member, and lists in order: the same archive_recipients in another order
  // make two rows unequal.
  bool operator==(const SealedGroupMessage&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<Sondaggio> {
  static constexpr std::string_view expecting = "struct Sondaggio";
  static constexpr auto fields = Fields{
      field("domanda", &Sondaggio::domanda),
      field("opzioni", &Sondaggio::opzioni),
      field("multipla", &Sondaggio::multipla, defaulted),
  };
};

template <>
struct UnitEnum<AvvisoDiGruppo::Tipo> {
  // Tags pair with enumerators by position: Rifiuto has the value 1 and tags[1] is "rifiuto". A
  // new enumerator needs its tag at the same index and a larger array length.
  static constexpr std::array<std::string_view, 3> tags = {"uscita", "rifiuto", "rinomina"};
};

template <>
struct Record<AvvisoDiGruppo> {
  using A = AvvisoDiGruppo;
  static constexpr std::string_view expecting = "struct AvvisoDiGruppo";
  static constexpr auto fields = Fields{
      field("tipo", &A::tipo),
      field("chi", &A::chi),
      field("nome", &A::nome, defaulted, omit_empty),
  };
};

template <>
struct Record<SealedGroupMessage> {
  using S = SealedGroupMessage;
  static constexpr std::string_view expecting = "struct SealedGroupMessage";
  // Only sender and body must be present; a row lacking the other keys still reads. The last six
  // also carry omit_empty, so a plain text message is written without them.
  static constexpr auto fields = Fields{
      field("sender", &S::sender),
      field("body", &S::body),
      field("attachment", &S::attachment, defaulted),
      field("uid", &S::uid, defaulted),
      field("forwarded", &S::forwarded, defaulted),
      field("reply_to", &S::reply_to, defaulted),
      field("deleted", &S::deleted, defaulted),
      field("sondaggio", &S::sondaggio, defaulted),
      field("archive_recipients", &S::archive_recipients, defaulted),
      field("edited", &S::edited, defaulted),
      field("speciale", &S::speciale, defaulted),
      field("a_vista", &S::a_vista, defaulted, omit_empty),
      field("a_vista_rif", &S::a_vista_rif, defaulted, omit_empty),
      field("a_vista_aperte", &S::a_vista_aperte, defaulted, omit_empty),
      field("a_tempo", &S::a_tempo, defaulted, omit_empty),
      field("perche_non_partito", &S::perche_non_partito, defaulted, omit_empty),
      field("avviso", &S::avviso, defaulted, omit_empty),
  };
};

template <>
struct Codec<SealedGroupMessage> : DeclaredCodec<SealedGroupMessage> {};
// Keeps including files from instantiating the codec themselves; one source file has to hold the
// matching explicit instantiation, or linking fails.
extern template struct DeclaredCodec<SealedGroupMessage>;

}  // namespace qv::protocol::json
