/*
 * Holds the table of properties for each kind of message body and the entry points that turn a
 * body into JSON and back. The variant's index is the key to everything: it selects the line in
 * kGeneri and the tag in the JSON description, so both must follow the order of the alternatives.
 * Compile-time checks compare the table's size with the variant and test chosen lines by type. The
 * reading and writing functions are thin calls into the declared codec, which is instantiated
 * here.
 */
#include "qv/protocol/messaggi/message_body.hpp"

#include <array>
#include <utility>
#include <variant>

#include "qv/protocol/json.hpp"
#include "qv/protocol/json/declared.hpp"
#include "qv/protocol/messaggi/generi_di_corpo.hpp"

// Explicit instantiation: the codec's member code for MessageBody is emitted in this translation
// unit.
template struct qv::protocol::json::DeclaredCodec<qv::protocol::MessageBody>;

namespace qv::protocol {

// The special members and the comparison are defaulted out of line, so their code is generated
// here and not in each file that includes the header.
MessageBody::MessageBody() = default;
MessageBody::MessageBody(const MessageBody&) = default;
MessageBody::MessageBody(MessageBody&&) noexcept = default;
MessageBody& MessageBody::operator=(const MessageBody&) = default;
MessageBody& MessageBody::operator=(MessageBody&&) noexcept = default;
MessageBody::~MessageBody() = default;
bool MessageBody::operator==(const MessageBody&) const = default;

namespace {

// A line with this constant still has a testo_generico, unlike one with std::nullopt; only Text
// and DaUnAgente have none.
constexpr std::string_view kNessunTesto = "";
// Shared by StoriePropie and Sync.
constexpr std::string_view kTestoDellaCopia =
    "[copia di un messaggio inviato da un altro tuo dispositivo — questa versione non sa mostrarla]";
// Shared by Attachment and Storia.
constexpr std::string_view kTestoDellAllegato = "[un allegato — questa versione non sa aprirlo]";

// In the order of the body's alternatives.
constexpr std::array<GenereDelCorpo, 34> kGeneri{{
    /* Text */ {true, true, false, true, std::nullopt},
    /* Attachment */ {true, true, false, true, kTestoDellAllegato},
    /* Reaction */ {false, true, false, false, "[una reazione a un messaggio — questa versione non sa mostrarla]"},
    /* Edit */ {false, true, false, true, "[un messaggio e stato modificato — questa versione non sa mostrarlo]"},
    /* Posizione */ {true, true, false, true, "[una posizione — questa versione non sa mostrarla]"},
    /* Contatto */ {true, true, false, true, "[un contatto — questa versione non sa mostrarlo]"},
    /* StatoConversazione */ {false, true, false, false, kNessunTesto},
    /* ChiaveAccesso */ {false, true, false, true, kNessunTesto},
    /* Sticker */ {true, true, false, true, "[uno sticker — questa versione non sa mostrarlo]"},
    /* Cronologia */ {false, true, false, true, kNessunTesto},
    /* RichiestaGruppo */
    {false, true, false, true, "[una richiesta di entrare in un gruppo — questa versione non sa gestirla]"},
    /* RichiestaRientro */ {false, true, false, true, kNessunTesto},
    /* QuestoDispositivo */ {false, true, false, true, kNessunTesto},
    // Only a proposal wakes: the step decides, beyond the kind.
    /* Chiamata */ {false, true, false, false, kNessunTesto},
    /* Inoltrato */ {false, true, false, true, "[un messaggio inoltrato — questa versione non sa mostrarlo]"},
    /* DaUnAgente */ {false, true, false, true, std::nullopt},
    /* Elimina */ {false, true, false, true, "[un messaggio e stato eliminato — questa versione lo mostra ancora]"},
    /* Timer */
    {false, true, false, true, "[la scomparsa dei messaggi e cambiata — **questa versione non li cancellera**]"},
    /* NienteSchermate */
    {false, true, false, false, "[e stata chiesta la protezione dalle schermate — **questa versione non puo impedirle**]"},
    /* SchermataFatta */ {false, true, false, false, "[e stata fatta una schermata]"},
    /* Ritirato */ {false, true, false, false, kNessunTesto},
    /* NonSiApre */ {false, true, false, true, kNessunTesto},
    /* Pausa */ {false, true, false, false, kNessunTesto},
    /* Visione */ {false, false, false, false, kNessunTesto},
    /* Sfondo */ {false, true, false, false, kNessunTesto},
    /* FotoDaRinnovare */ {false, false, false, false, kNessunTesto},
    /* FileDiretto */ {false, false, false, false, kNessunTesto},
    /* Storia */ {false, false, true, true, kTestoDellAllegato},
    /* StoriaRitirata */ {false, false, true, false, kNessunTesto},
    /* StoriaVista */ {false, false, true, false, kNessunTesto},
    /* StoriePropie */ {false, false, true, true, kTestoDellaCopia},
    /* Receipt */ {false, true, false, false, kNessunTesto},
    /* Typing */ {false, false, false, false, kNessunTesto},
    /* Sync */ {false, true, false, true, kTestoDellaCopia},
}};

// Adding an alternative without enlarging the table stops the build here. The check sees only the
// count: two lines swapped by mistake pass it, and are caught below only if they break one of the
// checks by type.
static_assert(kGeneri.size() == std::variant_size_v<decltype(MessageBody::value)>, "one line for each kind of body");

// Position of T among the alternatives, found at compile time. The fold over || stops at the first
// match: for the third alternative the comparison fails at 0 and 1, then i becomes 2. T must be
// one of the alternatives, because for another type i would stay 0 and point to the first line.
template <class T>
constexpr std::size_t indice_del_genere = [] {
  using V = decltype(MessageBody::value);
  std::size_t i = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((std::is_same_v<std::variant_alternative_t<I, V>, T> ? (i = I, true) : false) || ...);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
  return i;
}();

// Gives the line by type, so a check does not have to name a position that moves when an
// alternative is inserted.
template <class T>
constexpr const GenereDelCorpo& genere_di = kGeneri[indice_del_genere<T>];

// The lines that lean on their place in the table, checked against the alternatives' order.
static_assert(genere_di<MessageBody::Attachment>.contenuto && genere_di<MessageBody::Sticker>.contenuto &&
              genere_di<MessageBody::Posizione>.contenuto && genere_di<MessageBody::Contatto>.contenuto);
// Storia and StoriePropie also have the fourth value set, while StoriaVista and StoriaRitirata do
// not, so a shift among these lines can still pass this check.
static_assert(genere_di<MessageBody::Storia>.storia && genere_di<MessageBody::StoriePropie>.storia &&
              genere_di<MessageBody::StoriaVista>.storia && genere_di<MessageBody::StoriaRitirata>.storia);
static_assert(!genere_di<MessageBody::Typing>.copia_ai_miei && !genere_di<MessageBody::Visione>.copia_ai_miei &&
              !genere_di<MessageBody::FileDiretto>.copia_ai_miei && !genere_di<MessageBody::FotoDaRinnovare>.copia_ai_miei);
// Receipt and Sfondo must not wake, NonSiApre and Elimina must; the pairs sit far apart in the
// table, which helps to expose a shifted block.
static_assert(!genere_di<MessageBody::Receipt>.sveglia && !genere_di<MessageBody::Sfondo>.sveglia &&
              genere_di<MessageBody::NonSiApre>.sveglia && genere_di<MessageBody::Elimina>.sveglia);
// Both kinds must keep std::nullopt; replacing it with kNessunTesto would fail here, since the
// optional would then hold a value.
static_assert(!genere_di<MessageBody::DaUnAgente>.testo_generico && !genere_di<MessageBody::Text>.testo_generico);

}  // namespace

// The reference points into a constant table, so it stays valid for the whole program. The body
// must hold an alternative: a valueless variant gives variant_npos as index, which lies outside
// the table.
const GenereDelCorpo& genere_del_corpo(const MessageBody& body) { return kGeneri[body.value.index()]; }

// Uses the same index as genere_del_corpo, so the tags must stay in the order of the alternatives
// too.
std::string_view message_body_kind(const MessageBody& body) {
  return json::Tagged<MessageBody>::tags[body.value.index()];
}

void write_message_body(json::Writer& out, const MessageBody& body) { json::Codec<MessageBody>::write(out, body); }

void write_message_body_members(json::Writer& out, const MessageBody& body) {
  json::TaggedCodec<MessageBody>::write_members(out, body);
}

std::string message_body_to_json(const MessageBody& body) { return json::to_json(body); }

json::Result<MessageBody> message_body_from_json(std::string_view text) { return json::from_json<MessageBody>(text); }

// This reader and the next differ only in the ValueForm they hand to the codec.
json::Result<MessageBody> read_message_body_from_value(const json::Value& value) {
  return json::from_value<MessageBody>(value, json::ValueForm::Parsed);
}

json::Result<MessageBody> read_message_body_from_buffered(const json::Value& value) {
  return json::from_value<MessageBody>(value, json::ValueForm::Buffered);
}

}  // namespace qv::protocol
