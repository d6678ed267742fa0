/*
 * Models a message body as a variant with one small struct for each kind, and describes those
 * structs for the JSON layer. On writing, the variant's index picks the tag and the active kind's
 * Record supplies the members beside it; on reading, the tag picks the Record that fills the
 * struct. Wrapper kinds hold another MessageBody in a box, so the same path runs again for the
 * nested body. The variant's order, the tag array's order and the split into build parts have to
 * change together. Two members go through codecs of their own that limit or filter what is read.
 */
#pragma once
// The body of a one-to-one message: 34 kinds tagged by "kind", the kind's members beside the
// tag. One description serves the envelopes, the store's sealed records and the nested
// bodies of "inoltrato", "da_un_agente" and "sync".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/file_diretto.hpp"
#include "qv/protocol/chiamate/fine_chiamata.hpp"
#include "qv/protocol/json/boxed.hpp"
#include "qv/protocol/json/codec.hpp"
#include "qv/protocol/json/enums.hpp"
#include "qv/protocol/json/record.hpp"
#include "qv/protocol/json/value.hpp"
#include "qv/protocol/json/writer.hpp"
#include "qv/protocol/chiamate/segnale_chiamata.hpp"

namespace qv::protocol {

// Only descrizione and immagine may be left out of the JSON; url and titolo are written even when
// empty.
struct AnteprimaLink {
  std::string url;
  std::string titolo;
  std::string descrizione;
  std::optional<AttachmentRef> immagine;

  bool operator==(const AnteprimaLink&) const = default;
};

// Where a mention stands in the text; the unit is the sender's and is not checked.
struct Menzione {
  std::uint32_t inizio = 0;
  std::uint32_t fine = 0;
  std::string indirizzo;

  bool operator==(const Menzione&) const = default;
};

// Inclusive, and applied by the Menzioni codec on reading only: code that fills a list must stay
// within it, or the receiving reader refuses the body.
inline constexpr std::size_t kMaxMenzioni = 64;

// Only prima_di_ms can tell "not given" from zero. A missing fino_ms reads as 0 and a missing uid
// as an empty list, so neither can be told from one sent that way.
struct Svuotamento {
  std::vector<std::string> uid;
  std::optional<std::uint64_t> prima_di_ms;
  std::uint64_t fino_ms = 0;

  bool operator==(const Svuotamento&) const = default;
};

struct Recisione {
  std::uint64_t dal_ms = 0;
  bool tolta = false;
  bool distrutta = false;

  bool operator==(const Recisione&) const = default;
};

// Exactly one of the two alternatives is held. Their order here must match the tags in
// Tagged<SfondoComune>, where index 0 is "di_serie" and index 1 is "foto".
struct SfondoComune {
  struct DiSerie {
    Bytes blob;
    bool operator==(const DiSerie&) const = default;
  };
  struct Foto {
    AttachmentRef allegato;
    bool operator==(const Foto&) const = default;
  };
  std::variant<DiSerie, Foto> value;

  bool operator==(const SfondoComune&) const = default;
};

// An unlisted kind of story reads as Sconosciuto.
enum class TipoStoria : std::uint8_t { Foto, Video, Testo, Sconosciuto };

using SegnaleFileDiretto = FileDiretto::Passo;

// One entry of the StoriePropie list. Its Record marks every member defaulted, so an entry written
// without some of them still reads, with the initial values given here.
struct VoceStoriaPropria {
  std::string id;
  std::optional<AttachmentRef> allegato;
  std::vector<std::string> pubblico;
  std::vector<std::string> consegnate;
  bool ritirata = false;
  // Who viewed the story, and when.
  std::vector<std::pair<std::string, std::uint64_t>> viste;
  bool vista_da_me = false;
  bool mia = false;
  std::optional<std::string> autore;
  // None and Sconosciuto differ: none means that the entry carried no kind, Sconosciuto that it
  // carried "sconosciuto" or a kind this enum does not list.
  std::optional<TipoStoria> tipo;
  std::optional<std::string> testo;
  std::uint64_t pubblicata_alle_ms = 0;
  std::uint64_t scade_alle_ms = 0;
  bool niente_catture = false;

  bool operator==(const VoceStoriaPropria&) const = default;
};

// Whether T is one of the kinds of the variant V.
template <class T, class V>
inline constexpr bool is_kind_of_v = false;
// Matches when V is a std::variant and compares T with each alternative; any other V falls to the
// false above. With V as MessageBody::Valore, MessageBody::Text gives true, while std::string and
// MessageBody itself give false, which is what the converting constructor relies on.
template <class T, class... Kind>
inline constexpr bool is_kind_of_v<T, std::variant<Kind...>> = (std::is_same_v<T, Kind> || ...);

// A thin owner of the variant. The kinds are nested aggregates, so a body is usually built by
// filling a kind and converting it, and read by visiting or testing value.
struct MessageBody {
  struct Text {
    std::string text;
    std::optional<std::string> reply_to;
    std::optional<AnteprimaLink> anteprima;
    std::vector<Menzione> menzioni;
    // Kept only when it passes fine_chiamata_is_valid.
    std::optional<FineChiamata> chiamata;
    bool operator==(const Text&) const = default;
  };
  struct Attachment {
    std::string text;
    AttachmentRef attachment;
    std::optional<std::string> reply_to;
    bool operator==(const Attachment&) const = default;
  };
  struct Reaction {
    std::string target;
    std::string emoji;
    bool operator==(const Reaction&) const = default;
  };
  struct Edit {
    std::string target;
    std::string text;
    bool operator==(const Edit&) const = default;
  };
  struct Posizione {
    std::int32_t lat = 0;
    std::int32_t lon = 0;
    std::optional<std::uint32_t> accuratezza_m;
    std::string etichetta;
    bool operator==(const Posizione&) const = default;
  };
  struct Contatto {
    std::string link;
    std::string nome;
    bool operator==(const Contatto&) const = default;
  };
  // A partial update: an outer none leaves the setting alone; for the two instants an
  // inner none clears it.
  struct StatoConversazione {
    std::string peer;
    // pinned and archived are plain bools with no "leave alone" state, even in a partial update: a
    // sender that means to change something else must still fill in their current values.
    bool pinned = false;
    // Assigning std::nullopt sets the outer level, which means no change. To clear the setting,
    // assign an empty std::optional<std::uint64_t>, which leaves the outer level engaged around an
    // inner none. The same holds for pausa_fino_ms.
    std::optional<std::optional<std::uint64_t>> muted_until_ms;
    bool archived = false;
    std::optional<bool> blocked;
    std::optional<std::optional<std::uint64_t>> pausa_fino_ms;
    std::optional<bool> accettata;
    std::optional<bool> rifiutata;
    std::uint64_t deciso_at_ms = 0;
    std::optional<Svuotamento> svuotata;
    std::optional<std::string> gruppo;
    std::optional<Recisione> recisione;
    std::optional<bool> niente_schermate_mio;
    std::optional<bool> niente_schermate_suo;
    bool operator==(const StatoConversazione&) const = default;
  };
  struct ChiaveAccesso {
    Key32 chiave{};
    std::uint64_t epoca = 0;
    bool operator==(const ChiaveAccesso&) const = default;
  };
  struct Sticker {
    AttachmentRef attachment;
    std::optional<std::string> emoji;
    bool operator==(const Sticker&) const = default;
  };
  // chiave stays text here, unlike ChiaveAccesso::chiave, which is decoded to 32 bytes while
  // reading; its form is for the code that uses it to check.
  struct Cronologia {
    AttachmentRef attachment;
    std::string chiave;
    bool operator==(const Cronologia&) const = default;
  };
  struct RichiestaGruppo {
    std::string group_id;
    std::string gettone;
    bool operator==(const RichiestaGruppo&) const = default;
  };
  // The re-entry request's own JSON text, read only by the side that acts on it.
  struct RichiestaRientro {
    std::string richiesta;
    bool operator==(const RichiestaRientro&) const = default;
  };
  struct QuestoDispositivo {
    std::string tipo;
    std::string modello;
    std::optional<std::uint64_t> capacita;
    bool operator==(const QuestoDispositivo&) const = default;
  };
  struct Chiamata {
    std::string call_id;
    // The initial value serves bodies built in code. The Record does not mark passo defaulted, so
    // it is not meant as a fallback for a message that lacks the step.
    SegnaleChiamata passo = SegnaleChiamata::Proposta;
    std::string dati;
    bool operator==(const Chiamata&) const = default;
  };
  struct Inoltrato {
    // Boxed because MessageBody is still incomplete at this point and could not contain itself by
    // value. The inner body may be any kind, another wrapper included, so code that looks for the
    // real content has to unwrap repeatedly.
    Boxed<MessageBody> inner;
    bool operator==(const Inoltrato&) const = default;
  };
  struct DaUnAgente {
    Boxed<MessageBody> inner;
    bool operator==(const DaUnAgente&) const = default;
  };
  struct Elimina {
    std::string target;
    bool operator==(const Elimina&) const = default;
  };
  struct Timer {
    std::uint32_t seconds = 0;
    bool operator==(const Timer&) const = default;
  };
  struct NienteSchermate {
    bool attivo = false;
    bool operator==(const NienteSchermate&) const = default;
  };
  // Carries no data: the kind itself is the message, and two of them always compare equal.
  struct SchermataFatta {
    bool operator==(const SchermataFatta&) const = default;
  };
  struct Ritirato {
    std::string blob;
    bool operator==(const Ritirato&) const = default;
  };
  struct NonSiApre {
    std::uint64_t quando_ms = 0;
    bool operator==(const NonSiApre&) const = default;
  };
  // Unlike in StatoConversazione, one optional is enough here, because the whole body is about
  // this one instant: none is itself the announced value and travels as null.
  struct Pausa {
    std::optional<std::uint64_t> fino_ms;
    std::uint64_t deciso_at_ms = 0;
    bool operator==(const Pausa&) const = default;
  };
  struct Visione {
    std::string uid;
    std::optional<std::string> da;
    std::optional<std::string> gruppo;
    // Same width as AVista::rimaste, so a count passes between the two without narrowing; the
    // range is 0 to 255.
    std::uint8_t rimaste = 0;
    std::vector<std::string> aperte;
    bool operator==(const Visione&) const = default;
  };
  struct Sfondo {
    // None is a value of its own and is written as null beside versione, not left out.
    std::optional<SfondoComune> sfondo;
    std::uint64_t versione = 0;
    bool operator==(const Sfondo&) const = default;
  };
  struct FotoDaRinnovare {
    std::uint64_t versione = 0;
    bool operator==(const FotoDaRinnovare&) const = default;
  };
  using FileDiretto = ::qv::protocol::FileDiretto;
  struct Storia {
    std::string id;
    AttachmentRef allegato;
    TipoStoria tipo = TipoStoria::Foto;
    std::optional<std::string> testo;
    std::uint64_t pubblicata_alle_ms = 0;
    bool niente_catture = false;
    bool operator==(const Storia&) const = default;
  };
  struct StoriaRitirata {
    std::string id;
    std::uint64_t scade_alle_ms = 0;
    bool operator==(const StoriaRitirata&) const = default;
  };
  struct StoriaVista {
    std::string id;
    std::uint64_t vista_alle_ms = 0;
    bool operator==(const StoriaVista&) const = default;
  };
  // An empty voci is still written as an empty list, and a body without the member reads as an
  // empty list too.
  struct StoriePropie {
    std::vector<VoceStoriaPropria> voci;
    bool operator==(const StoriePropie&) const = default;
  };
  struct Receipt {
    std::vector<std::string> read;
    bool operator==(const Receipt&) const = default;
  };
  struct Typing {
    bool active = false;
    bool operator==(const Typing&) const = default;
  };
  // The wrapper's own uid and addressees stand beside inner, not inside it, so a copy can be
  // placed without changing the wrapped body. at_ms and outgoing are optional, and a reader has to
  // handle none apart from 0 and false.
  struct Sync {
    std::string to;
    std::string to_username;
    std::string uid;
    Boxed<MessageBody> inner;
    std::optional<std::uint64_t> at_ms;
    std::optional<bool> outgoing;
    bool operator==(const Sync&) const = default;
  };

  // In the order of the kinds' indexes: the order of the tag list and of a nested body's
  // kind given as a number.
  using Valore = std::variant<Text, Attachment, Reaction, Edit, Posizione, Contatto, StatoConversazione,
                              ChiaveAccesso, Sticker, Cronologia, RichiestaGruppo, RichiestaRientro,
                              QuestoDispositivo, Chiamata, Inoltrato, DaUnAgente, Elimina, Timer, NienteSchermate,
                              SchermataFatta, Ritirato, NonSiApre, Pausa, Visione, Sfondo, FotoDaRinnovare,
                              FileDiretto, Storia, StoriaRitirata, StoriaVista, StoriePropie, Receipt, Typing, Sync>;
  // Exactly one kind at a time. value.index() is the number that selects the tag, so 0 is "text",
  // 26 is "file_diretto" and 33 is "sync".
  Valore value;

  // Copying, moving or comparing a body visits every kind: done once, in message_body.cpp,
  // rather than in every unit that handles a body, which cost each of them seconds of compiling.
  MessageBody();
  // Implicit on purpose of use: a function that takes or returns a MessageBody can be handed a
  // kind directly, copied from an lvalue and moved from an rvalue. The constraint keeps
  // MessageBody itself out; without it, copying from a non-const body would prefer this template
  // over the copy constructor and try to build the variant from a whole body.
  template <class Kind>
    requires is_kind_of_v<std::remove_cvref_t<Kind>, Valore>
  MessageBody(Kind&& kind) : value(std::forward<Kind>(kind)) {}
  MessageBody(const MessageBody&);
  // noexcept matters to containers: a growing std::vector of bodies moves its elements only when
  // the move cannot throw, and copies them otherwise. The definition must keep that promise, since
  // an exception leaving it ends the program.
  MessageBody(MessageBody&&) noexcept;
  MessageBody& operator=(const MessageBody&);
  MessageBody& operator=(MessageBody&&) noexcept;
  ~MessageBody();
  // Deep comparison: the kinds must match and then their members, and a wrapper compares its inner
  // body through this same operator.
  bool operator==(const MessageBody&) const;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct UnitEnum<FineChiamata::Come> {
  // One tag for each enumerator, in the enum's order. There is no catch_all as TipoStoria has, so
  // an outcome outside these three has no value to fall back to.
  static constexpr std::array<std::string_view, 3> tags = {"senza_risposta", "parlata", "non_riuscita"};
};

template <>
struct Record<FineChiamata> {
  static constexpr std::string_view expecting = "struct FineChiamata";
  // durata_s disappears when empty, whereas video is written even when false; both may be missing
  // on reading. This describes only the shape, and the rule across the members is applied later by
  // ChiamataSeValida.
  static constexpr auto fields = Fields{
      field("call_id", &FineChiamata::call_id),
      field("come", &FineChiamata::come),
      field("durata_s", &FineChiamata::durata_s, defaulted, omit_empty),
      field("video", &FineChiamata::video, defaulted),
      field("chiamava_chi_scrive", &FineChiamata::chiamava_chi_scrive),
  };
};

template <>
struct Record<AnteprimaLink> {
  static constexpr std::string_view expecting = "struct AnteprimaLink";
  static constexpr auto fields = Fields{
      field("url", &AnteprimaLink::url),
      field("titolo", &AnteprimaLink::titolo),
      field("descrizione", &AnteprimaLink::descrizione, defaulted, omit_empty),
      field("immagine", &AnteprimaLink::immagine, defaulted, omit_empty),
  };
};

template <>
struct Record<Menzione> {
  static constexpr std::string_view expecting = "struct Menzione";
  static constexpr auto fields = Fields{
      field("inizio", &Menzione::inizio),
      field("fine", &Menzione::fine),
      field("indirizzo", &Menzione::indirizzo),
  };
};

template <>
struct Record<Svuotamento> {
  static constexpr std::string_view expecting = "struct Svuotamento";
  // An empty uid list is still written, since it is defaulted but not omit_empty; only prima_di_ms
  // vanishes when none.
  static constexpr auto fields = Fields{
      field("uid", &Svuotamento::uid, defaulted),
      field("prima_di_ms", &Svuotamento::prima_di_ms, defaulted, omit_empty),
      field("fino_ms", &Svuotamento::fino_ms, defaulted),
  };
};

template <>
struct Record<Recisione> {
  static constexpr std::string_view expecting = "struct Recisione";
  // The two flags are written only when true: with both false the object holds dal_ms alone, and a
  // reader gets false for each of them.
  static constexpr auto fields = Fields{
      field("dal_ms", &Recisione::dal_ms),
      field("tolta", &Recisione::tolta, defaulted, omit_empty),
      field("distrutta", &Recisione::distrutta, defaulted, omit_empty),
  };
};

template <>
struct Record<SfondoComune::DiSerie> {
  static constexpr std::string_view expecting = "struct variant SfondoComune::DiSerie";
  static constexpr auto fields = Fields{field("blob", &SfondoComune::DiSerie::blob)};
};

template <>
struct Record<SfondoComune::Foto> {
  static constexpr std::string_view expecting = "struct variant SfondoComune::Foto";
  static constexpr auto fields = Fields{field("allegato", &SfondoComune::Foto::allegato)};
};

template <>
struct Tagged<SfondoComune> {
  // Tells the tagged codec which member holds the variant; the type has no other member, so
  // nothing else of it is stored.
  static constexpr auto member = &SfondoComune::value;
  // The same key as the message body's own tag, without a clash: this object is nested under
  // "sfondo", so each object has a single "kind". The members of an alternative must not be named
  // "kind" themselves.
  static constexpr std::string_view tag_key = "kind";
  static constexpr std::string_view expecting = "internally tagged enum SfondoComune";
  static constexpr std::array<std::string_view, 2> tags = {"di_serie", "foto"};
};

template <>
struct UnitEnum<TipoStoria> {
  static constexpr std::array<std::string_view, 4> tags = {"foto", "video", "testo", "sconosciuto"};
  // Lets a story with an unlisted kind be read instead of refused. The original word is not kept:
  // "audio" would read as Sconosciuto and be written back as "sconosciuto".
  static constexpr TipoStoria catch_all = TipoStoria::Sconosciuto;
};

template <>
struct UnitEnum<SegnaleFileDiretto> {
  // Follows FileDiretto::Passo, where Offerta is 0 and Carica is 2. Reordering that enum without
  // this array would swap the steps on the wire while still compiling.
  static constexpr std::array<std::string_view, 3> tags = {"offerta", "risposta", "carica"};
};

template <>
struct Record<VoceStoriaPropria> {
  using V = VoceStoriaPropria;
  static constexpr std::string_view expecting = "struct VoceStoriaPropria";
  // Only autore, tipo and testo are left out when none. allegato has no omit_empty, so an entry
  // without an attachment still writes that member.
  static constexpr auto fields = Fields{
      field("id", &V::id, defaulted),
      field("allegato", &V::allegato, defaulted),
      field("pubblico", &V::pubblico, defaulted),
      field("consegnate", &V::consegnate, defaulted),
      field("ritirata", &V::ritirata, defaulted),
      field("viste", &V::viste, defaulted),
      field("vista_da_me", &V::vista_da_me, defaulted),
      field("mia", &V::mia, defaulted),
      field("autore", &V::autore, defaulted, omit_empty),
      field("tipo", &V::tipo, defaulted, omit_empty),
      field("testo", &V::testo, defaulted, omit_empty),
      field("pubblicata_alle_ms", &V::pubblicata_alle_ms, defaulted),
      field("scade_alle_ms", &V::scade_alle_ms, defaulted),
      field("niente_catture", &V::niente_catture, defaulted),
  };
};

// At most 64 mentions, counted once the whole list has been read.
struct Menzioni {
  template <class R>
  [[nodiscard]] static Result<std::vector<Menzione>> read(R& r) {
    // Reads with the ordinary list codec first, so an error in the list's form or in one mention
    // is reported as it is, before the count is looked at.
    auto list = Codec<std::vector<Menzione>>::read(r);
    if (!list) return list;
    // 64 mentions pass; with 65 the result is the error "65 menzioni, massimo 64". The list is
    // refused as a whole rather than cut, so no mention is lost silently.
    if (list->size() > kMaxMenzioni) {
      return std::unexpected(JsonError::data(fmt::format("{} menzioni, massimo {}", list->size(), kMaxMenzioni)));
    }
    return list;
  }
  // No count check on this side; the limit is the caller's to keep when it builds the list.
  static void write(Writer& w, const std::vector<Menzione>& v) { Codec<std::vector<Menzione>>::write(w, v); }
};

// A call summary that reads but breaks the validity rule is dropped, not refused.
struct ChiamataSeValida {
  // Stands in for the plain optional codec on Text::chiamata, so that an inconsistent summary
  // costs only the summary and the text of the message still arrives.
  template <class R>
  [[nodiscard]] static Result<std::optional<FineChiamata>> read(R& r) {
    auto fine = Codec<std::optional<FineChiamata>>::read(r);
    // The three tests go in order: the read succeeded, a summary is present, and the summary
    // breaks the rule. Each guards the dereference that follows it. Only then is the optional
    // emptied, which leaves a successful result holding none; a malformed summary remains an
    // error.
    if (fine && *fine && !fine_chiamata_is_valid(**fine)) fine->reset();
    return fine;
  }
  // Writes whatever it is given, without the validity test: a summary that breaks the rule would
  // go out and then be dropped by the reader above.
  static void write(Writer& w, const std::optional<FineChiamata>& v) {
    Codec<std::optional<FineChiamata>>::write(w, v);
  }
};

// Members that the writer leaves out when absent may also end the array form: they are
// described as defaulted. Members written as null when absent are plain optional.

template <>
struct Record<MessageBody::Text> {
  using K = MessageBody::Text;
  static constexpr std::string_view expecting = "struct variant MessageBody::Text";
  // With only the text set, the JSON is {"kind":"text","text":"ciao"}, since the other four
  // members are left out when empty. The order counts in the array form, where a member is known
  // by its position, so a new one goes last and is marked defaulted.
  static constexpr auto fields = Fields{
      field("text", &K::text),
      field("reply_to", &K::reply_to, defaulted, omit_empty),
      field("anteprima", &K::anteprima, defaulted, omit_empty),
      field("menzioni", &K::menzioni, with<Menzioni>, defaulted, omit_empty),
      field("chiamata", &K::chiamata, with<ChiamataSeValida>, defaulted, omit_empty),
  };
};

template <>
struct Record<MessageBody::Attachment> {
  using K = MessageBody::Attachment;
  static constexpr std::string_view expecting = "struct variant MessageBody::Attachment";
  // text is not omitted when empty, so an attachment without a caption still carries "text":"".
  static constexpr auto fields = Fields{
      field("text", &K::text),
      field("attachment", &K::attachment),
      field("reply_to", &K::reply_to, defaulted, omit_empty),
  };
};

template <>
struct Record<MessageBody::Reaction> {
  using K = MessageBody::Reaction;
  static constexpr std::string_view expecting = "struct variant MessageBody::Reaction";
  static constexpr auto fields = Fields{field("target", &K::target), field("emoji", &K::emoji)};
};

template <>
struct Record<MessageBody::Edit> {
  using K = MessageBody::Edit;
  static constexpr std::string_view expecting = "struct variant MessageBody::Edit";
  static constexpr auto fields = Fields{field("target", &K::target), field("text", &K::text)};
};

template <>
struct Record<MessageBody::Posizione> {
  using K = MessageBody::Posizione;
  static constexpr std::string_view expecting = "struct variant MessageBody::Posizione";
  // lat and lon are expected in every body; a position with no accuracy and no label holds just
  // those two beside the tag.
  static constexpr auto fields = Fields{
      field("lat", &K::lat),
      field("lon", &K::lon),
      field("accuratezza_m", &K::accuratezza_m, defaulted, omit_empty),
      field("etichetta", &K::etichetta, defaulted, omit_empty),
  };
};

template <>
struct Record<MessageBody::Contatto> {
  using K = MessageBody::Contatto;
  static constexpr std::string_view expecting = "struct variant MessageBody::Contatto";
  static constexpr auto fields = Fields{field("link", &K::link), field("nome", &K::nome)};
};

template <>
struct Record<MessageBody::StatoConversazione> {
  using K = MessageBody::StatoConversazione;
  static constexpr std::string_view expecting = "struct variant MessageBody::StatoConversazione";
  // muted_until_ms and pausa_fino_ms use omit_empty on the outer optional: outer none leaves the
  // member out, an inner none is written as null, and an instant as a number. A default body thus
  // writes peer, pinned, archived and deciso_at_ms only, and setting an inner none on the first
  // instant adds "muted_until_ms":null.
  static constexpr auto fields = Fields{
      field("peer", &K::peer),
      field("pinned", &K::pinned),
      field("muted_until_ms", &K::muted_until_ms, omit_empty),
      field("archived", &K::archived),
      field("blocked", &K::blocked, defaulted, omit_empty),
      field("pausa_fino_ms", &K::pausa_fino_ms, omit_empty),
      field("accettata", &K::accettata, defaulted, omit_empty),
      field("rifiutata", &K::rifiutata, defaulted, omit_empty),
      field("deciso_at_ms", &K::deciso_at_ms, defaulted),
      field("svuotata", &K::svuotata, defaulted, omit_empty),
      field("gruppo", &K::gruppo, defaulted, omit_empty),
      field("recisione", &K::recisione, defaulted, omit_empty),
      field("niente_schermate_mio", &K::niente_schermate_mio, defaulted, omit_empty),
      field("niente_schermate_suo", &K::niente_schermate_suo, defaulted, omit_empty),
  };
};

template <>
struct Record<MessageBody::ChiaveAccesso> {
  using K = MessageBody::ChiaveAccesso;
  static constexpr std::string_view expecting = "struct variant MessageBody::ChiaveAccesso";
  // ChiaveHex replaces the codec that a Key32 would otherwise get. Dropping it would change the
  // form of the key in the JSON, and peers that expect the present form could not read it.
  static constexpr auto fields = Fields{field("chiave", &K::chiave, with<ChiaveHex>), field("epoca", &K::epoca)};
};

template <>
struct Record<MessageBody::Sticker> {
  using K = MessageBody::Sticker;
  static constexpr std::string_view expecting = "struct variant MessageBody::Sticker";
  static constexpr auto fields =
      Fields{field("attachment", &K::attachment), field("emoji", &K::emoji, defaulted, omit_empty)};
};

template <>
struct Record<MessageBody::Cronologia> {
  using K = MessageBody::Cronologia;
  static constexpr std::string_view expecting = "struct variant MessageBody::Cronologia";
  static constexpr auto fields = Fields{field("attachment", &K::attachment), field("chiave", &K::chiave)};
};

template <>
struct Record<MessageBody::RichiestaGruppo> {
  using K = MessageBody::RichiestaGruppo;
  static constexpr std::string_view expecting = "struct variant MessageBody::RichiestaGruppo";
  static constexpr auto fields = Fields{field("group_id", &K::group_id), field("gettone", &K::gettone)};
};

template <>
struct Record<MessageBody::RichiestaRientro> {
  using K = MessageBody::RichiestaRientro;
  static constexpr std::string_view expecting = "struct variant MessageBody::RichiestaRientro";
  // The request is carried as one string, so its own JSON is escaped inside it and not merged with
  // the body's members. Its content is therefore not checked when the body is read.
  static constexpr auto fields = Fields{field("richiesta", &K::richiesta)};
};

template <>
struct Record<MessageBody::QuestoDispositivo> {
  using K = MessageBody::QuestoDispositivo;
  static constexpr std::string_view expecting = "struct variant MessageBody::QuestoDispositivo";
  // capacita is left out when none, so a missing number stays distinct from a capacity of 0.
  static constexpr auto fields = Fields{
      field("tipo", &K::tipo),
      field("modello", &K::modello),
      field("capacita", &K::capacita, defaulted, omit_empty),
  };
};

template <>
struct Record<MessageBody::Chiamata> {
  using K = MessageBody::Chiamata;
  static constexpr std::string_view expecting = "struct variant MessageBody::Chiamata";
  // dati is left out when it is the empty string, and a step without it reads back as empty:
  // absent and empty mean the same here.
  static constexpr auto fields = Fields{
      field("call_id", &K::call_id),
      field("passo", &K::passo),
      field("dati", &K::dati, defaulted, omit_empty),
  };
};

template <>
struct Record<MessageBody::Inoltrato> {
  using K = MessageBody::Inoltrato;
  static constexpr std::string_view expecting = "struct variant MessageBody::Inoltrato";
  // The nested body is an object of its own with its own tag, as in
  // {"kind":"inoltrato","inner":{"kind":"text","text":"ciao"}}.
  static constexpr auto fields = Fields{field("inner", &K::inner)};
};

template <>
struct Record<MessageBody::DaUnAgente> {
  using K = MessageBody::DaUnAgente;
  static constexpr std::string_view expecting = "struct variant MessageBody::DaUnAgente";
  static constexpr auto fields = Fields{field("inner", &K::inner)};
};

template <>
struct Record<MessageBody::Elimina> {
  using K = MessageBody::Elimina;
  static constexpr std::string_view expecting = "struct variant MessageBody::Elimina";
  static constexpr auto fields = Fields{field("target", &K::target)};
};

template <>
struct Record<MessageBody::Timer> {
  using K = MessageBody::Timer;
  static constexpr std::string_view expecting = "struct variant MessageBody::Timer";
  static constexpr auto fields = Fields{field("seconds", &K::seconds)};
};

template <>
struct Record<MessageBody::NienteSchermate> {
  using K = MessageBody::NienteSchermate;
  static constexpr std::string_view expecting = "struct variant MessageBody::NienteSchermate";
  static constexpr auto fields = Fields{field("attivo", &K::attivo)};
};

template <>
struct Record<MessageBody::SchermataFatta> {
  static constexpr std::string_view expecting = "struct variant MessageBody::SchermataFatta";
  // An empty list still has to be declared, because the tagged codec needs a Record for every
  // kind. The result is the tag alone: {"kind":"schermata_fatta"}.
  static constexpr auto fields = Fields{};
};

template <>
struct Record<MessageBody::Ritirato> {
  using K = MessageBody::Ritirato;
  static constexpr std::string_view expecting = "struct variant MessageBody::Ritirato";
  static constexpr auto fields = Fields{field("blob", &K::blob)};
};

template <>
struct Record<MessageBody::NonSiApre> {
  using K = MessageBody::NonSiApre;
  static constexpr std::string_view expecting = "struct variant MessageBody::NonSiApre";
  static constexpr auto fields = Fields{field("quando_ms", &K::quando_ms)};
};

template <>
struct Record<MessageBody::Pausa> {
  using K = MessageBody::Pausa;
  static constexpr std::string_view expecting = "struct variant MessageBody::Pausa";
  // fino_ms has no omit_empty, so none is written out:
  // {"kind":"pausa","fino_ms":null,"deciso_at_ms":0}. A missing deciso_at_ms reads as 0.
  static constexpr auto fields =
      Fields{field("fino_ms", &K::fino_ms), field("deciso_at_ms", &K::deciso_at_ms, defaulted)};
};

template <>
struct Record<MessageBody::Visione> {
  using K = MessageBody::Visione;
  static constexpr std::string_view expecting = "struct variant MessageBody::Visione";
  // rimaste is written even at 0, so the last view is stated outright, while an empty aperte is
  // left out.
  static constexpr auto fields = Fields{
      field("uid", &K::uid),
      field("da", &K::da, defaulted, omit_empty),
      field("gruppo", &K::gruppo, defaulted, omit_empty),
      field("rimaste", &K::rimaste),
      field("aperte", &K::aperte, defaulted, omit_empty),
  };
};

template <>
struct Record<MessageBody::Sfondo> {
  using K = MessageBody::Sfondo;
  static constexpr std::string_view expecting = "struct variant MessageBody::Sfondo";
  // A none in sfondo goes out as null together with versione, so the receiver sees an explicit "no
  // background" with the version it belongs to.
  static constexpr auto fields = Fields{field("sfondo", &K::sfondo), field("versione", &K::versione)};
};

template <>
struct Record<MessageBody::FotoDaRinnovare> {
  using K = MessageBody::FotoDaRinnovare;
  static constexpr std::string_view expecting = "struct variant MessageBody::FotoDaRinnovare";
  static constexpr auto fields = Fields{field("versione", &K::versione)};
};

template <>
struct Record<FileDiretto> {
  // The description sits on the namespace-level type because MessageBody::FileDiretto is only an
  // alias of it, and one type can have one Record. The expecting text still names it as a kind of
  // the body.
  static constexpr std::string_view expecting = "struct variant MessageBody::FileDiretto";
  // No member has a checking codec here, so limits such as the size of sdp or the form of impronta
  // are left to file_diretto_is_valid. Only allegato is omitted when empty.
  static constexpr auto fields = Fields{
      field("sessione", &FileDiretto::sessione),
      field("passo", &FileDiretto::passo),
      field("allegato", &FileDiretto::allegato, defaulted, omit_empty),
      field("sdp", &FileDiretto::sdp),
      field("impronta", &FileDiretto::impronta),
  };
};

template <>
struct Record<MessageBody::Storia> {
  using K = MessageBody::Storia;
  static constexpr std::string_view expecting = "struct variant MessageBody::Storia";
  // testo is the only member omitted when none. niente_catture is written even when false, and may
  // be missing on reading, where it becomes false.
  static constexpr auto fields = Fields{
      field("id", &K::id),
      field("allegato", &K::allegato),
      field("tipo", &K::tipo),
      field("testo", &K::testo, defaulted, omit_empty),
      field("pubblicata_alle_ms", &K::pubblicata_alle_ms),
      field("niente_catture", &K::niente_catture, defaulted),
  };
};

template <>
struct Record<MessageBody::StoriaRitirata> {
  using K = MessageBody::StoriaRitirata;
  static constexpr std::string_view expecting = "struct variant MessageBody::StoriaRitirata";
  static constexpr auto fields = Fields{field("id", &K::id), field("scade_alle_ms", &K::scade_alle_ms)};
};

template <>
struct Record<MessageBody::StoriaVista> {
  using K = MessageBody::StoriaVista;
  static constexpr std::string_view expecting = "struct variant MessageBody::StoriaVista";
  static constexpr auto fields = Fields{field("id", &K::id), field("vista_alle_ms", &K::vista_alle_ms)};
};

template <>
struct Record<MessageBody::StoriePropie> {
  using K = MessageBody::StoriePropie;
  static constexpr std::string_view expecting = "struct variant MessageBody::StoriePropie";
  // defaulted without omit_empty: the list is written even when it is empty, but a body that lacks
  // it is accepted.
  static constexpr auto fields = Fields{field("voci", &K::voci, defaulted)};
};

template <>
struct Record<MessageBody::Receipt> {
  using K = MessageBody::Receipt;
  static constexpr std::string_view expecting = "struct variant MessageBody::Receipt";
  static constexpr auto fields = Fields{field("read", &K::read)};
};

template <>
struct Record<MessageBody::Typing> {
  using K = MessageBody::Typing;
  static constexpr std::string_view expecting = "struct variant MessageBody::Typing";
  static constexpr auto fields = Fields{field("active", &K::active)};
};

template <>
struct Record<MessageBody::Sync> {
  using K = MessageBody::Sync;
  static constexpr std::string_view expecting = "struct variant MessageBody::Sync";
  // at_ms and outgoing are left out when none, and inner is written as a full tagged object. The
  // tag of the outer body and that of the inner one never meet, because each stands in its own
  // object.
  static constexpr auto fields = Fields{
      field("to", &K::to),
      field("to_username", &K::to_username),
      field("uid", &K::uid),
      field("inner", &K::inner),
      field("at_ms", &K::at_ms, defaulted, omit_empty),
      field("outgoing", &K::outgoing, defaulted, omit_empty),
  };
};

template <>
struct Tagged<MessageBody> {
  static constexpr auto member = &MessageBody::value;
  // Stands beside the kind's members in the same object, so no member of a kind may be called
  // "kind".
  static constexpr std::string_view tag_key = "kind";
  static constexpr std::string_view expecting = "internally tagged enum MessageBody";
  // Has to match Valore entry by entry, since the index is the only link between them. The fixed
  // length catches an extra tag at compile time but not a missing one: 33 texts would compile and
  // leave the last tag empty. A new kind goes at the end of both lists, because inserting one
  // would shift the numbers by which a nested body may name its kind.
  static constexpr std::array<std::string_view, 34> tags = {
      "text",        "attachment",       "reaction",          "edit",           "posizione",
      "contatto",    "stato_conversazione", "chiave_accesso", "sticker",        "cronologia",
      "richiesta_gruppo", "richiesta_rientro", "questo_dispositivo", "chiamata", "inoltrato",
      "da_un_agente", "elimina",         "timer",             "niente_schermate", "schermata_fatta",
      "ritirato",    "non_si_apre",      "pausa",             "visione",        "sfondo",
      "foto_da_rinnovare", "file_diretto", "storia",          "storia_ritirata", "storia_vista",
      "storie_propie", "receipt",        "typing",            "sync",
  };
  // The kinds' readers are most of this record's build time: five parts build in parallel.
  static constexpr std::size_t parts = 5;
};

// Must be seen before anything uses Codec<MessageBody>, or the general template would be chosen
// for it. The base supplies the reading and writing through the instantiations declared below.
template <>
struct Codec<MessageBody> : DeclaredCodec<MessageBody> {};
extern template struct DeclaredCodec<MessageBody>;
// One line for each part, numbered from 0 to 4 to agree with parts = 5 in Tagged<MessageBody>. A
// change to parts needs the same change here and in the explicit instantiations that these lines
// promise; a promised part without its definition fails at link time.
extern template struct DeclaredKinds<MessageBody, 0>;
extern template struct DeclaredKinds<MessageBody, 1>;
extern template struct DeclaredKinds<MessageBody, 2>;
extern template struct DeclaredKinds<MessageBody, 3>;
extern template struct DeclaredKinds<MessageBody, 4>;

}  // namespace qv::protocol::json

namespace qv::protocol {

// The tag of the body's kind.
std::string_view message_body_kind(const MessageBody& body);

// Appends the body's compact JSON to `out`.
void write_message_body(json::Writer& out, const MessageBody& body);
// The tag and the kind's members, without the braces, to stand among other members.
void write_message_body_members(json::Writer& out, const MessageBody& body);
// Gives an ordinary std::string. For a body that carries keys, write_message_body into a Writer
// followed by its release keeps the text in the buffer that wipes itself.
std::string message_body_to_json(const MessageBody& body);

// A whole JSON text (a stored body): errors carry their line and column.
[[nodiscard]] json::Result<MessageBody> message_body_from_json(std::string_view text);
// A parsed value (the payload of an envelope): the kind must be a text.
[[nodiscard]] json::Result<MessageBody> read_message_body_from_value(const json::Value& value);
// A buffered value (a nested body): the kind may also be given by its index.
[[nodiscard]] json::Result<MessageBody> read_message_body_from_buffered(const json::Value& value);

}  // namespace qv::protocol
