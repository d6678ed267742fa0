/*
 * Defines the record a client keeps of one group and ties each member to its JSON key through a
 * table of fields. GroupInfo is the root: the smaller records sit inside it as vectors or
 * optionals, so reading or writing one group walks all their tables too. serialize_group_info and
 * parse_group_info are the way out to bytes and back. A field added to a struct takes effect in
 * storage only when its table names it, and the order of the table counts because records may also
 * be read by position.
 */
#pragma once
// The client's own record of one group, kept sealed in the store and carried by the export
// archive, with the member and re-entry records it holds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"
#include "qv/protocol/gruppi/member_ref.hpp"

namespace qv::protocol {

// An entry of link_ingressi, pairing the text chi with a time in milliseconds.
struct IngressoDalLink {
  std::string chi;
  std::uint64_t quando_ms = 0;

  bool operator==(const IngressoDalLink&) const = default;
};

// An entry of link_rimandate. Of its four members, segnaposto alone may be absent from stored
// text; it is then empty.
struct RichiestaRimandata {
  std::string etichetta;
  std::string chi;
  std::string segnaposto;
  std::uint64_t arrivata_ms = 0;

  bool operator==(const RichiestaRimandata&) const = default;
};

// The waiting room of a moved group.
struct Spostamento {
  // None and zero are different answers here, so test for presence before using the number. The
  // key is left out of the written text when there is no value.
  std::optional<std::uint32_t> dichiarati;
  std::uint64_t dal_ms = 0;
  bool chiusa = false;

  bool operator==(const Spostamento&) const = default;
};

// A member's signed request to re-enter a group with a new leaf.
struct RichiestaRientro {
  // Set to 0 by default, so whoever builds a request must fill it in. The type puts no limit on
  // the value read.
  std::uint8_t v = 0;
  std::string group_id;
  IdentityAddress address;
  Uuid device;
  // The old key, the key package and the signature are held as plain text, not as fixed-size byte
  // types. The record therefore says nothing about their length or encoding; code that uses them
  // has to decode and check them.
  std::string chiave_vecchia;
  std::string key_package;
  std::uint64_t creata_ms = 0;
  std::string firma;

  bool operator==(const RichiestaRientro&) const = default;
};

// A group re-entry request waiting for the group's maintenance.
struct RientroInAttesa {
  RichiestaRientro richiesta;
  // Kept apart from the creata_ms inside the request: that one travels with the request, while
  // this one belongs to the waiting entry around it.
  std::uint64_t arrivata_ms = 0;
  std::uint32_t posto = 0;
  bool solo_scheda = false;

  bool operator==(const RientroInAttesa&) const = default;
};

// Pairs a device with a time. These are kept in a vector, not a map, so the type does not stop two
// entries from naming the same device, and a lookup has to scan.
struct UltimoRientro {
  Uuid device;
  std::uint64_t quando_ms = 0;

  bool operator==(const UltimoRientro&) const = default;
};

// The rights this device holds to while the group's context says otherwise: the administrators'
// entries (markers included) and the rule as they stood before someone without the right
// rewrote them, and the administrators who left by their own or an administrator's hand.
struct AmministratoriTenuti {
  // While this record is present it can differ from the admins list and the
  // aggiungono_solo_amministratori flag of the GroupInfo that holds it. A change to one side does
  // not carry over to the other.
  std::vector<std::string> voci;
  bool aggiungono_solo_amministratori = false;
  std::vector<std::string> usciti;

  bool operator==(const AmministratoriTenuti&) const = default;
};

// Plain data with no invariants enforced by the type: related members, such as the link fields or
// the re-entry fields, must be kept consistent by the code that changes them. Members are declared
// in the same order as in the JSON table below, which makes the two easy to compare when a field
// is added.
struct GroupInfo {
  std::string id;
  std::string name;
  std::optional<AttachmentRef> image;
  std::optional<std::string> link_token;
  // An optional time, where none differs from time zero. Compare it with a clock only after
  // checking that it holds a value.
  std::optional<std::uint64_t> link_scade_ms;
  std::vector<IngressoDalLink> link_ingressi;
  std::vector<RichiestaRimandata> link_rimandate;
  std::optional<std::uint64_t> link_ritirato_ms;
  std::optional<std::uint64_t> link_chiuso_per_rimozione_ms;
  std::optional<std::string> link_gettone_chiuso;
  std::vector<std::string> link_avvisati;
  bool aggiungono_solo_amministratori = false;
  std::optional<Spostamento> spostamento;
  std::uint64_t epoch = 0;
  std::vector<MemberRef> members;
  std::optional<std::uint64_t> muted_until_ms;
  std::uint64_t letto_fino_ms = 0;
  bool pinned = false;
  bool archived = false;
  bool manual_unread = false;
  // This list and the two after it are vectors of text: the type neither removes duplicates nor
  // keeps a name from standing in more than one of them. Order also counts when two records are
  // compared.
  std::vector<std::string> admins;
  std::vector<std::string> uscenti;
  std::vector<std::string> rimossi;
  bool io_amministro = false;
  // The only flag here that starts as true, so a freshly made GroupInfo has it set while its other
  // plain flags are false.
  bool con_amministratori = true;
  bool niente_schermate = false;
  // Three states: none, false and true. Testing the optional itself asks only whether a value is
  // held, so a held false still passes that test; dereference it to get the setting.
  std::optional<bool> schermate_tenute;
  bool sfrattato = false;
  bool uscito_altrove = false;
  // Written with the value held but never read back: a record just read holds 0.
  std::uint32_t termine = 0;
  std::optional<std::uint64_t> prossimo_rinnovo_ms;
  std::vector<Uuid> non_confermate;
  bool da_riammettere = false;
  std::optional<std::string> chiave_mls_di_prima;
  bool rientro_da_confermare = false;
  // Eight bits wide: adding one to 255 and storing it back gives 0, so code that counts here has
  // to stop before that. The same holds for rientro_chiesto_volte.
  std::uint8_t conferme_respinte = 0;
  // Not an optional, so its starting value cannot be told from epoch 0. giro_fermo_all_epoca, by
  // contrast, can hold none.
  std::uint64_t conferma_all_epoca = 0;
  std::vector<std::string> chiavi_superate;
  // Bare requests, without the arrival time and posto that rientri_in_attesa stores around each of
  // its own.
  std::vector<RichiestaRientro> richieste_rientro;
  std::optional<std::uint64_t> rientro_chiesto_ms;
  std::uint8_t rientro_chiesto_volte = 0;
  std::vector<RientroInAttesa> rientri_in_attesa;
  std::vector<UltimoRientro> ultimi_rientri;
  std::optional<std::uint64_t> memoria_dal_ms;
  std::vector<Uuid> seconde_volte;
  std::vector<Uuid> miei_dispositivi_tolti;
  std::optional<std::uint64_t> dentro_dal_ms;
  std::optional<std::uint64_t> giro_fermo_all_epoca;
  bool dal_collegamento = false;
  std::vector<Uuid> dispositivi_contesi;
  std::optional<std::uint64_t> mia_foglia;
  // Who invited: set while the group is a pending invitation.
  std::optional<std::string> richiesta_da;
  // Last, so that the positional form of older records reads as it did.
  std::optional<AmministratoriTenuti> amministratori_tenuti;

  // Compares every member, termine included. A record with termine 5 that is written and read back
  // holds 0 there, so it is not equal to the one it came from.
  bool operator==(const GroupInfo&) const = default;
};

// The resulting text holds the group's link token and member list in the clear; sealing is a
// separate step for the caller.
Bytes serialize_group_info(const GroupInfo& group);
// Gives either a whole record or an error, so the result must be checked before use. Text that
// lacks an optional key still reads, which lets records written before that key existed load.
[[nodiscard]] json::Result<GroupInfo> parse_group_info(ByteView text);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<IngressoDalLink> {
  static constexpr std::string_view expecting = "struct IngressoDalLink";
  static constexpr auto fields = Fields{
      field("chi", &IngressoDalLink::chi),
      field("quando_ms", &IngressoDalLink::quando_ms),
  };
};

template <>
struct Record<RichiestaRimandata> {
  static constexpr std::string_view expecting = "struct RichiestaRimandata";
  // Only segnaposto is marked defaulted; text without one of the other three keys is refused.
  static constexpr auto fields = Fields{
      field("etichetta", &RichiestaRimandata::etichetta),
      field("chi", &RichiestaRimandata::chi),
      field("segnaposto", &RichiestaRimandata::segnaposto, defaulted),
      field("arrivata_ms", &RichiestaRimandata::arrivata_ms),
  };
};

template <>
struct Record<Spostamento> {
  static constexpr std::string_view expecting = "struct Spostamento";
  // A missing chiusa reads as false, but dal_ms has to be present.
  static constexpr auto fields = Fields{
      field("dichiarati", &Spostamento::dichiarati, defaulted, omit_empty),
      field("dal_ms", &Spostamento::dal_ms),
      field("chiusa", &Spostamento::chiusa, defaulted),
  };
};

template <>
struct Record<RichiestaRientro> {
  static constexpr std::string_view expecting = "struct RichiestaRientro";
  // No entry is defaulted, so a request lacking any of its eight keys is not accepted.
  static constexpr auto fields = Fields{
      field("v", &RichiestaRientro::v),
      field("group_id", &RichiestaRientro::group_id),
      field("address", &RichiestaRientro::address),
      field("device", &RichiestaRientro::device),
      field("chiave_vecchia", &RichiestaRientro::chiave_vecchia),
      field("key_package", &RichiestaRientro::key_package),
      field("creata_ms", &RichiestaRientro::creata_ms),
      field("firma", &RichiestaRientro::firma),
  };
};

template <>
struct Record<RientroInAttesa> {
  static constexpr std::string_view expecting = "struct RientroInAttesa";
  static constexpr auto fields = Fields{
      field("richiesta", &RientroInAttesa::richiesta),
      field("arrivata_ms", &RientroInAttesa::arrivata_ms),
      field("posto", &RientroInAttesa::posto),
      field("solo_scheda", &RientroInAttesa::solo_scheda, defaulted),
  };
};

template <>
struct Record<UltimoRientro> {
  static constexpr std::string_view expecting = "struct UltimoRientro";
  static constexpr auto fields = Fields{
      field("device", &UltimoRientro::device),
      field("quando_ms", &UltimoRientro::quando_ms),
  };
};

template <>
struct Record<AmministratoriTenuti> {
  static constexpr std::string_view expecting = "struct AmministratoriTenuti";
  // An empty voci is still written, since it must be present on reading, whereas an empty usciti
  // is left out and comes back empty.
  static constexpr auto fields = Fields{
      field("voci", &AmministratoriTenuti::voci),
      field("aggiungono_solo_amministratori", &AmministratoriTenuti::aggiungono_solo_amministratori, defaulted),
      field("usciti", &AmministratoriTenuti::usciti, defaulted, omit_empty),
  };
};

template <>
struct Record<GroupInfo> {
  using G = GroupInfo;
  static constexpr std::string_view expecting = "struct GroupInfo";
  // Only id, name, epoch and members must be present. Each omit_empty entry is also defaulted, and
  // has to be: a key left out on writing would otherwise make the record unreadable. Add new
  // entries at the end and mark them defaulted. epoch, for example, is fourteenth; an entry
  // inserted before it would make it fifteenth, and an older record in positional form would then
  // be read with its values in the wrong members.
  static constexpr auto fields = Fields{
      field("id", &G::id),
      field("name", &G::name),
      field("image", &G::image, defaulted),
      field("link_token", &G::link_token, defaulted, omit_empty),
      field("link_scade_ms", &G::link_scade_ms, defaulted, omit_empty),
      field("link_ingressi", &G::link_ingressi, defaulted, omit_empty),
      field("link_rimandate", &G::link_rimandate, defaulted, omit_empty),
      field("link_ritirato_ms", &G::link_ritirato_ms, defaulted, omit_empty),
      field("link_chiuso_per_rimozione_ms", &G::link_chiuso_per_rimozione_ms, defaulted, omit_empty),
      field("link_gettone_chiuso", &G::link_gettone_chiuso, defaulted, omit_empty),
      field("link_avvisati", &G::link_avvisati, defaulted, omit_empty),
      field("aggiungono_solo_amministratori", &G::aggiungono_solo_amministratori, defaulted),
      field("spostamento", &G::spostamento, defaulted, omit_empty),
      field("epoch", &G::epoch),
      field("members", &G::members),
      field("muted_until_ms", &G::muted_until_ms, defaulted),
      field("letto_fino_ms", &G::letto_fino_ms, defaulted),
      field("pinned", &G::pinned, defaulted),
      field("archived", &G::archived, defaulted),
      field("manual_unread", &G::manual_unread, defaulted),
      field("admins", &G::admins, defaulted),
      field("uscenti", &G::uscenti, defaulted),
      field("rimossi", &G::rimossi, defaulted),
      field("io_amministro", &G::io_amministro, defaulted),
      field("con_amministratori", &G::con_amministratori, defaulted),
      field("niente_schermate", &G::niente_schermate, defaulted),
      field("schermate_tenute", &G::schermate_tenute, defaulted, omit_empty),
      field("sfrattato", &G::sfrattato, defaulted),
      field("uscito_altrove", &G::uscito_altrove, defaulted, omit_empty),
      field("termine", &G::termine, write_only),
      field("prossimo_rinnovo_ms", &G::prossimo_rinnovo_ms, defaulted),
      field("non_confermate", &G::non_confermate, defaulted),
      field("da_riammettere", &G::da_riammettere, defaulted),
      field("chiave_mls_di_prima", &G::chiave_mls_di_prima, defaulted, omit_empty),
      field("rientro_da_confermare", &G::rientro_da_confermare, defaulted),
      field("conferme_respinte", &G::conferme_respinte, defaulted),
      field("conferma_all_epoca", &G::conferma_all_epoca, defaulted),
      field("chiavi_superate", &G::chiavi_superate, defaulted),
      field("richieste_rientro", &G::richieste_rientro, defaulted),
      field("rientro_chiesto_ms", &G::rientro_chiesto_ms, defaulted),
      field("rientro_chiesto_volte", &G::rientro_chiesto_volte, defaulted),
      field("rientri_in_attesa", &G::rientri_in_attesa, defaulted),
      field("ultimi_rientri", &G::ultimi_rientri, defaulted),
      field("memoria_dal_ms", &G::memoria_dal_ms, defaulted),
      field("seconde_volte", &G::seconde_volte, defaulted),
      field("miei_dispositivi_tolti", &G::miei_dispositivi_tolti, defaulted, omit_empty),
      field("dentro_dal_ms", &G::dentro_dal_ms, defaulted, omit_empty),
      field("giro_fermo_all_epoca", &G::giro_fermo_all_epoca, defaulted, omit_empty),
      field("dal_collegamento", &G::dal_collegamento, defaulted, omit_empty),
      field("dispositivi_contesi", &G::dispositivi_contesi, defaulted, omit_empty),
      field("mia_foglia", &G::mia_foglia, defaulted, omit_empty),
      field("richiesta_da", &G::richiesta_da, defaulted, omit_empty),
      field("amministratori_tenuti", &G::amministratori_tenuti, defaulted, omit_empty),
  };
};

// Has to be visible before any code uses the codec of GroupInfo, because a specialisation declared
// after such a use is an error in C++.
template <>
struct Codec<GroupInfo> : DeclaredCodec<GroupInfo> {};
// Keeps each including source file from instantiating this large codec itself. Exactly one source
// file must hold the matching explicit instantiation, or the program may fail to link.
extern template struct DeclaredCodec<GroupInfo>;

}  // namespace qv::protocol::json
