/*
 * Keeps the state of one peer in a single flat aggregate and describes it once for JSON storage.
 * The Record pairs each stored name with a member, and Codec hands reading and writing to code
 * instantiated in one source file, so including this header does not build the reader again. A new
 * member needs an entry in both the struct and the Record, at the end of each, and marked
 * defaulted so that contacts stored earlier still read.
 */
#pragma once
// Everything kept about one counterpart of a one-to-one conversation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/comune/address_json.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"

namespace qv::protocol {

struct Contact {
  IdentityAddress address;
  std::string username;
  std::optional<std::string> nome_mostrato;
  std::uint64_t profilo_versione = 0;
  std::optional<std::string> soprannome;
  std::optional<std::string> nome_precedente;
  std::optional<std::uint64_t> nome_cambiato_at_ms;
  // The 16 newest, oldest first.
  std::vector<std::uint64_t> cambi_nome_ms;
  IdentityPublic identity;
  bool verified = false;
  bool pinned = false;
  // None and zero are different values for the optional instants here. A single optional also has
  // no "leave alone" state, which MessageBody::StatoConversazione expresses with a doubled one.
  std::optional<std::uint64_t> muted_until_ms;
  bool archived = false;
  bool manual_unread = false;
  std::optional<std::uint64_t> identity_changed_at_ms;
  std::optional<std::uint64_t> stato_at_ms;
  bool blocked = false;
  // None: never set, which is not the same as false.
  std::optional<bool> chiamate;
  // Three states as for chiamate: none must not be folded into false when the contact is copied or
  // stored again.
  std::optional<bool> inviti;
  std::optional<std::uint64_t> pausa_fino_ms;
  std::optional<std::uint64_t> sua_pausa_fino_ms;
  bool gli_avevo_scritto = false;
  bool mi_aveva_scritto = false;
  bool richiesta = false;
  bool rifiutata = false;
  std::optional<AttachmentRef> foto;
  std::uint64_t foto_versione = 0;
  bool foto_pronta = false;
  bool mostra_cerchio = false;
  std::optional<std::uint64_t> foto_cambiata_at_ms;
  std::uint64_t foto_rinnovo_chiesto = 0;
  // Whether `nome_mostrato` is the announced name cut to the display form; none in a contact
  // stored before this was kept. Last, so that the positional form of older records still reads.
  std::optional<bool> nome_tagliato;

  bool operator==(const Contact&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<Contact> {
  using C = Contact;
  static constexpr std::string_view expecting = "struct Contact";
  // Only address, username, identity and verified lack defaulted, so a stored contact is expected
  // to carry them. Only foto and nome_tagliato have omit_empty: the other optionals are still
  // written when none.
  static constexpr auto fields = Fields{
      field("address", &C::address),
      field("username", &C::username),
      field("nome_mostrato", &C::nome_mostrato, defaulted),
      field("profilo_versione", &C::profilo_versione, defaulted),
      field("soprannome", &C::soprannome, defaulted),
      field("nome_precedente", &C::nome_precedente, defaulted),
      field("nome_cambiato_at_ms", &C::nome_cambiato_at_ms, defaulted),
      field("cambi_nome_ms", &C::cambi_nome_ms, defaulted),
      field("identity", &C::identity),
      field("verified", &C::verified),
      field("pinned", &C::pinned, defaulted),
      field("muted_until_ms", &C::muted_until_ms, defaulted),
      field("archived", &C::archived, defaulted),
      field("manual_unread", &C::manual_unread, defaulted),
      field("identity_changed_at_ms", &C::identity_changed_at_ms, defaulted),
      field("stato_at_ms", &C::stato_at_ms, defaulted),
      field("blocked", &C::blocked, defaulted),
      field("chiamate", &C::chiamate, defaulted),
      field("inviti", &C::inviti, defaulted),
      field("pausa_fino_ms", &C::pausa_fino_ms, defaulted),
      field("sua_pausa_fino_ms", &C::sua_pausa_fino_ms, defaulted),
      field("gli_avevo_scritto", &C::gli_avevo_scritto, defaulted),
      field("mi_aveva_scritto", &C::mi_aveva_scritto, defaulted),
      field("richiesta", &C::richiesta, defaulted),
      field("rifiutata", &C::rifiutata, defaulted),
      field("foto", &C::foto, defaulted, omit_empty),
      field("foto_versione", &C::foto_versione, defaulted),
      field("foto_pronta", &C::foto_pronta, defaulted),
      field("mostra_cerchio", &C::mostra_cerchio, defaulted),
      field("foto_cambiata_at_ms", &C::foto_cambiata_at_ms, defaulted),
      field("foto_rinnovo_chiesto", &C::foto_rinnovo_chiesto, defaulted),
      field("nome_tagliato", &C::nome_tagliato, defaulted, omit_empty),
  };
};

template <>
struct Codec<Contact> : DeclaredCodec<Contact> {};
// Stops each including unit from instantiating the codec. Exactly one source file must hold the
// matching explicit instantiation, or the program does not link.
extern template struct DeclaredCodec<Contact>;

}  // namespace qv::protocol::json
