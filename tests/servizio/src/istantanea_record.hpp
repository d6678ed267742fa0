/*
 * Gives the JSON shape of the saved service and the names its records go by. Each Record
 * specialisation pairs a JSON key with a pointer to a member, and the codecs work from that list,
 * so a struct's members and its list have to change together. The structs declared here are filled
 * from the live state in istantanea_scrittura.cpp, while the other types described here are live
 * ones encoded as they stand. The constants and key functions at the end supply the kind and the
 * key under which a record's text is filed.
 */
#pragma once
// The service's state in its archive form: the structs it is saved as where the state's own do
// not fit a record, the records' descriptions and their kinds. The writing and the reading
// compile apart (istantanea_scrittura.cpp, istantanea_lettura.cpp), and so do the codecs of the
// larger records.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "dati.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::servizio {

// Carries no address, device or number of its own, unlike TenutaSalvata: it stands inside its
// device's record, in a list.
struct ConsegnaSalvata {
  std::string id;
  std::string frame;
};

// The live account keys its devices by id; here they become a list, so the id moves into the
// struct. salvato() fills the members by position, so their order must match its braced list.
struct DispositivoSalvato {
  Uuid id;
  std::optional<protocol::SignedPreKey> firmata;
  std::optional<protocol::KemPreKey> kem_riserva;
  std::vector<protocol::OneTimePreKey> una_volta;
  std::vector<protocol::KemPreKey> kem_una_volta;
  // Written empty: files made before the held frames had records of their own kept them here.
  std::vector<ConsegnaSalvata> casella;
};

// One frame held for a device, in its mailbox's order.
struct TenutaSalvata {
  // Address, device and id are also the parts that chiave_della_tenuta() joins into a key. Holding
  // them as fields spares a reader from taking the key's text apart.
  protocol::IdentityAddress indirizzo;
  Uuid dispositivo;
  // A key made by chiave_della_tenuta() ends in the frame's id, so sorting by key does not give
  // the mailbox's order. This number carries it.
  std::uint64_t ordine = 0;
  std::string id;
  std::string frame;
};

// Filled by position in salvato(), where the fifth place, dispositivi, is left empty and appended
// to afterwards. A member put in the middle shifts the values behind it, and where the types
// happen to convert the compiler does not object.
struct AccountSalvato {
  protocol::IdentityAddress indirizzo;
  Key32 chiave{};
  std::optional<std::string> nome_utente;
  protocol::SignedDeviceList elenco;
  std::vector<DispositivoSalvato> dispositivi;
  std::optional<Accesso> accesso;
  std::uint64_t byte_usati = 0;
  std::vector<std::string> pacchetti;
  std::vector<protocol::AttoCatena> atti;
};

// Joins two live maps that share their keys, one of envelopes and one of phases. Either may lack a
// key the other has, hence two optionals: a mailbox with a phase and no envelope has fase set and
// busta empty.
struct CollegamentoSalvato {
  std::optional<std::string> busta;
  std::optional<protocol::StatoCollegamento> fase;
};

// The keys the service signs and evaluates with, its message counter and the heads its auditors
// signed last.
struct GeneraleSalvato {
  // fotografa() fills this struct by position too, with an empty pair of braces in the place of
  // invii; moving a member means moving its value there.
  std::uint64_t prossimo_messaggio = 1;
  std::vector<SecretKey32> auditori;
  SecretKey32 chiave_dei_buoni;
  std::vector<CustodeServito> custodi;
  // Taken from the log's osservate(), not from the teste() that teste_kt() answers with.
  std::vector<protocol::SignedTreeHead> teste;
  // Written empty, as the held frames above.
  std::map<std::string, std::string> invii;
  std::vector<protocol::Segnalazione> segnalazioni;
};

}  // namespace qv::servizio

namespace qv::protocol::json {

using namespace qv::servizio;

// The quoted names are what stands in the saved text. Changing one leaves files already written
// with a key that no longer matches, whereas renaming the C++ member alone is harmless to them.
template <>
struct Record<ConsegnaSalvata> {
  // Written out by hand, so renaming the struct does not change this text.
  static constexpr std::string_view expecting = "struct ConsegnaSalvata";
  static constexpr auto fields = Fields{field("id", &ConsegnaSalvata::id), field("frame", &ConsegnaSalvata::frame)};
};

template <>
struct Record<TenutaSalvata> {
  using R = TenutaSalvata;
  static constexpr std::string_view expecting = "struct TenutaSalvata";
  static constexpr auto fields = Fields{
      field("indirizzo", &R::indirizzo), field("dispositivo", &R::dispositivo), field("ordine", &R::ordine),
      field("id", &R::id),               field("frame", &R::frame),
  };
};

// casella stays listed although it is written empty: a file that still has frames under the device
// needs the field to decode them into.
template <>
struct Record<DispositivoSalvato> {
  using R = DispositivoSalvato;
  static constexpr std::string_view expecting = "struct DispositivoSalvato";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("firmata", &R::firmata),
      field("kem_riserva", &R::kem_riserva),
      field("una_volta", &R::una_volta),
      field("kem_una_volta", &R::kem_una_volta),
      field("casella", &R::casella),
  };
};

// Accesso is also nested in the account's record, so a key changed here changes the text of
// accounts as well.
template <>
struct Record<Accesso> {
  static constexpr std::string_view expecting = "struct Accesso";
  static constexpr auto fields = Fields{
      field("digest", &Accesso::digest), field("chiave", &Accesso::chiave), field("epoca", &Accesso::epoca)};
};

// The records of DispositivoSalvato and Accesso, both nested in this one, stand above it. C++
// wants a specialisation declared before the first use that would instantiate the template, so
// keep nested types first.
template <>
struct Record<AccountSalvato> {
  using R = AccountSalvato;
  static constexpr std::string_view expecting = "struct AccountSalvato";
  static constexpr auto fields = Fields{
      field("indirizzo", &R::indirizzo),
      field("chiave", &R::chiave),
      field("nome_utente", &R::nome_utente),
      field("elenco", &R::elenco),
      field("dispositivi", &R::dispositivi),
      field("accesso", &R::accesso),
      field("byte_usati", &R::byte_usati),
      field("pacchetti", &R::pacchetti),
      field("atti", &R::atti),
  };
};

// dati names its codec explicitly instead of taking the one its type would get. In hex every byte
// takes two characters, so a blob of 1000 bytes adds 2000 to the record.
template <>
struct Record<BlobServito> {
  using R = BlobServito;
  static constexpr std::string_view expecting = "struct BlobServito";
  static constexpr auto fields = Fields{
      field("proprietario", &R::proprietario),
      field("dati", &R::dati, with<HexBytes>),
      field("gettone", &R::gettone),
      field("dichiarato", &R::dichiarato),
      field("scade_alle_ms", &R::scade_alle_ms),
  };
};

// A live type saved as it is. The key it has in the service's map becomes the record's key and is
// therefore not a field; the same goes for dictations and doors.
template <>
struct Record<InvitoServito> {
  using R = InvitoServito;
  static constexpr std::string_view expecting = "struct InvitoServito";
  static constexpr auto fields = Fields{
      field("proprietario", &R::proprietario),
      field("specie", &R::specie),
      field("usi", &R::usi),
      field("usi_massimi", &R::usi_massimi),
      field("scade_ms", &R::scade_ms),
  };
};

template <>
struct Record<DettatoServito> {
  using R = DettatoServito;
  static constexpr std::string_view expecting = "struct DettatoServito";
  static constexpr auto fields = Fields{
      field("proprietario", &R::proprietario), field("busta", &R::busta), field("scade_ms", &R::scade_ms)};
};

// One knock on a door, nested in the door's record. usa_porta() creates it with buste 1 and
// ha_scritto false.
template <>
struct Record<RichiestaServita> {
  using R = RichiestaServita;
  static constexpr std::string_view expecting = "struct RichiestaServita";
  static constexpr auto fields = Fields{
      field("digest", &R::digest), field("buste", &R::buste), field("ha_scritto", &R::ha_scritto)};
};

// The door's digest is missing here because it is the record's key. specie is the word the
// publisher sent, already checked against the known ones by emetti_porta(), and not the number of
// the enum.
template <>
struct Record<PortaServita> {
  using R = PortaServita;
  static constexpr std::string_view expecting = "struct PortaServita";
  static constexpr auto fields = Fields{
      field("proprietario", &R::proprietario),
      field("specie", &R::specie),
      field("usi_massimi", &R::usi_massimi),
      field("scade_ms", &R::scade_ms),
      field("usi", &R::usi),
      field("ritirata", &R::ritirata),
      field("richieste", &R::richieste),
  };
};

// versione_revoche is saved beside the permissions so that the number togli_permessi() reports can
// go on from where it stood after a reload.
template <>
struct Record<PrimoContattoServito> {
  using R = PrimoContattoServito;
  static constexpr std::string_view expecting = "struct PrimoContattoServito";
  static constexpr auto fields = Fields{
      field("permessi", &R::permessi),
      field("versione_revoche", &R::versione_revoche),
      field("solo_con_permesso", &R::solo_con_permesso),
  };
};

template <>
struct Record<Risposta> {
  static constexpr std::string_view expecting = "struct Risposta";
  static constexpr auto fields = Fields{
      field("stato", &Risposta::stato), field("corpo", &Risposta::corpo), field("tipo", &Risposta::tipo)};
};

// Holds the reply whole, with status, body and type, so that it can be given again without doing
// the work a second time.
template <>
struct Record<Ricordata> {
  static constexpr std::string_view expecting = "struct Ricordata";
  static constexpr auto fields = Fields{
      field("impronta", &Ricordata::impronta), field("risposta", &Ricordata::risposta)};
};

template <>
struct Record<CollegamentoSalvato> {
  static constexpr std::string_view expecting = "struct CollegamentoSalvato";
  static constexpr auto fields = Fields{
      field("busta", &CollegamentoSalvato::busta), field("fase", &CollegamentoSalvato::fase)};
};

template <>
struct Record<IscrizioneServita> {
  static constexpr std::string_view expecting = "struct IscrizioneServita";
  static constexpr auto fields = Fields{
      field("sessione", &IscrizioneServita::sessione), field("rimasti", &IscrizioneServita::rimasti)};
};

template <>
struct Record<CustodeServito> {
  static constexpr std::string_view expecting = "struct CustodeServito";
  static constexpr auto fields = Fields{
      field("chiave", &CustodeServito::chiave, with<SecretHex32>), field("iscrizioni", &CustodeServito::iscrizioni)};
};

// The secret keys name SecretHex32 themselves, and the list of them wraps it in ListWith so that
// it applies to each element. Without that the fields would fall to whatever codec their types get
// by default.
template <>
struct Record<GeneraleSalvato> {
  using R = GeneraleSalvato;
  static constexpr std::string_view expecting = "struct GeneraleSalvato";
  static constexpr auto fields = Fields{
      field("prossimo_messaggio", &R::prossimo_messaggio),
      field("auditori", &R::auditori, with<ListWith<SecretHex32>>),
      field("chiave_dei_buoni", &R::chiave_dei_buoni, with<SecretHex32>),
      field("custodi", &R::custodi),
      field("teste", &R::teste),
      field("invii", &R::invii),
      field("segnalazioni", &R::segnalazioni),
  };
};

// Compiled once, in istantanea_account.cpp, istantanea_generale.cpp and istantanea_inviti.cpp,
// not in both the writing and the reading.
template <>
struct Codec<AccountSalvato> : DeclaredCodec<AccountSalvato> {};
// Keeps each including file from instantiating the codec's members for itself. One source file
// must hold the matching explicit instantiation, or the link fails on undefined symbols.
extern template struct DeclaredCodec<AccountSalvato>;
template <>
struct Codec<GeneraleSalvato> : DeclaredCodec<GeneraleSalvato> {};
extern template struct DeclaredCodec<GeneraleSalvato>;
template <>
struct Codec<InvitoServito> : DeclaredCodec<InvitoServito> {};
extern template struct DeclaredCodec<InvitoServito>;
template <>
struct Codec<DettatoServito> : DeclaredCodec<DettatoServito> {};
extern template struct DeclaredCodec<DettatoServito>;
template <>
struct Codec<PortaServita> : DeclaredCodec<PortaServita> {};
// The types described above without such a pair of lines are instantiated in each file that
// encodes or decodes them.
extern template struct DeclaredCodec<PortaServita>;

}  // namespace qv::protocol::json

namespace qv::servizio {

// Kinds of record. The log's entries are keyed by their index, padded so that the keys sort as the
// entries stand.
inline constexpr std::string_view kGenerale = "generale";
// The record's key is the address as JSON text, as record_dell_account() makes it. These words are
// stored in the archive, so changing one orphans the records already filed under it.
inline constexpr std::string_view kAccount = "account";
inline constexpr std::string_view kVoce = "voce";
inline constexpr std::string_view kBlob = "blob";
inline constexpr std::string_view kCollegamento = "collegamento";
inline constexpr std::string_view kAccessoDispositivo = "accesso_dispositivo";
inline constexpr std::string_view kInvito = "invito";
inline constexpr std::string_view kDettato = "dettato";
inline constexpr std::string_view kPorta = "porta";
inline constexpr std::string_view kPrimoContatto = "primo_contatto";
// Its value is the policy's own text, not passed through a codec; kTenuto's values are filed the
// same way.
inline constexpr std::string_view kPolicy = "policy";
inline constexpr std::string_view kIdempotenza = "idempotenza";
inline constexpr std::string_view kTenuto = "tenuto";
inline constexpr std::string_view kCasella = "casella";
inline constexpr std::string_view kInvio = "invio";

// Entry 42 becomes 000000000042. Unpadded, "10" would sort before "9". The width is a minimum, so
// an index of thirteen digits is not cut but no longer sorts in its place.
inline std::string chiave_della_voce(std::size_t indice) { return fmt::format("{:012}", indice); }
// The parts run from the widest to the narrowest, so the frames of one device share a prefix and
// stand together when keys are sorted.
inline std::string chiave_della_tenuta(const protocol::IdentityAddress& a, const Uuid& dispositivo, std::string_view id) {
  return fmt::format("{}/{}/{}", protocol::address_to_text(a), dispositivo.text(), id);
}

}  // namespace qv::servizio
