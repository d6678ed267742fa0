/*
 * Encodes frames to CBOR and decodes them back. A frame is a map of one entry, whose key names the
 * kind and whose value is the record. For each kind a constant table ties field names to members,
 * and description_of picks the table by type, so reading and writing share one list of fields.
 * Decoding looks up the name in kNomiDeiFrame and read_kind turns its index into the matching
 * variant alternative; encoding goes the other way through std::visit. The order of Frame
 * therefore has to agree with the name list and with the numbers in holds_private_material.
 */
#include "qv/export/frame.hpp"

#include <array>

#include "campi.hpp"
#include "qv/protocol/json/text_reader.hpp"

namespace qv::esportazione {

namespace {

using namespace campi;
using S = Scrittura;

// signing_seed and dh_secret are richiesto although export_account fills them only for a backup;
// under another purpose they keep the defaults of Identity.
const auto kIdentita = descrizione<Identity>(
    "struct variant Frame::Identity", richiesto("address", &Identity::address),
    richiesto("username", &Identity::username), predefinito("device", &Identity::device, S::Sempre),
    richiesto("signing_seed", &Identity::signing_seed), richiesto("dh_secret", &Identity::dh_secret),
    predefinito("access_key", &Identity::access_key, S::Sempre),
    predefinito("chiave_account", &Identity::chiave_account, S::SePresente),
    predefinito("chiave_account_privata", &Identity::chiave_account_privata, S::SePresente),
    predefinito("mia_foto", &Identity::mia_foto, S::SePresente),
    predefinito("mia_foto_chi", &Identity::mia_foto_chi, S::SePresente),
    predefinito("mio_nome", &Identity::mio_nome, S::SePresente),
    predefinito("riserva", &Identity::riserva, S::SePresente),
    predefinito("primo_contatto", &Identity::primo_contatto, S::SePresente),
    predefinito("passa_dal_server", &Identity::passa_dal_server, S::SePresente));

const auto kIdentitaPubblica =
    descrizione<PublicIdentity>("struct variant Frame::PublicIdentity", richiesto("address", &PublicIdentity::address),
                                richiesto("username", &PublicIdentity::username));

// identity and discrezione carry JSON text made by the exporter, not nested CBOR. export_account
// leaves recisa_bloccata_prima, foto_miniatura and foto_versione at their defaults.
const auto kContatto = descrizione<Contact>(
    "struct variant Frame::Contact", richiesto("address", &Contact::address), richiesto("username", &Contact::username),
    richiesto("identity", &Contact::identity), richiesto("verified", &Contact::verified),
    predefinito("pinned", &Contact::pinned, S::Sempre),
    predefinito("muted_until_ms", &Contact::muted_until_ms, S::NullSeAssente),
    predefinito("archived", &Contact::archived, S::Sempre), predefinito("blocked", &Contact::blocked, S::Sempre),
    predefinito("nome_mostrato", &Contact::nome_mostrato, S::SePresente),
    predefinito("profilo_versione", &Contact::profilo_versione, S::Sempre),
    predefinito("soprannome", &Contact::soprannome, S::SePresente),
    predefinito("scomparsa", &Contact::scomparsa, S::SeNonPredefinito),
    predefinito("scritto", &Contact::scritto, S::SeImpostato),
    predefinito("ricevuto", &Contact::ricevuto, S::SeImpostato),
    predefinito("chiamate", &Contact::chiamate, S::SePresente), predefinito("inviti", &Contact::inviti, S::SePresente),
    predefinito("pausa_fino_ms", &Contact::pausa_fino_ms, S::SePresente),
    predefinito("richiesta", &Contact::richiesta, S::SeImpostato),
    predefinito("rifiutata", &Contact::rifiutata, S::SeImpostato),
    predefinito("recisa_dal_ms", &Contact::recisa_dal_ms, S::SePresente),
    predefinito("recisa_distrutta", &Contact::recisa_distrutta, S::SeImpostato),
    predefinito("recisa_bloccata_prima", &Contact::recisa_bloccata_prima, S::SeImpostato),
    predefinito("discrezione", &Contact::discrezione, S::SePresente),
    predefinito("foto_miniatura", &Contact::foto_miniatura, S::SePresente),
    predefinito("foto_versione", &Contact::foto_versione, S::SeNonPredefinito),
    predefinito("niente_schermate_mio", &Contact::niente_schermate_mio, S::SeImpostato),
    predefinito("niente_schermate_suo", &Contact::niente_schermate_suo, S::SeImpostato),
    predefinito("nome_tagliato", &Contact::nome_tagliato, S::SePresente));

// speciale, allegato and sistema hold JSON text. holds_private_material looks at the first two, so
// a new field that can lead to an attachment has to be considered there as well.
const auto kMessaggio = descrizione<Message>(
    "struct variant Frame::Message", richiesto("peer", &Message::peer), richiesto("outgoing", &Message::outgoing),
    richiesto("body", &Message::body), richiesto("at_ms", &Message::at_ms), richiesto("state", &Message::state),
    predefinito("archive_recipients", &Message::archive_recipients, S::Sempre),
    predefinito("uid", &Message::uid, S::Sempre), predefinito("speciale", &Message::speciale, S::SePresente),
    predefinito("allegato", &Message::allegato, S::SePresente),
    predefinito("sistema", &Message::sistema, S::SePresente),
    predefinito("deleted", &Message::deleted, S::SeImpostato),
    predefinito("forwarded", &Message::forwarded, S::SeImpostato),
    predefinito("reply_to", &Message::reply_to, S::SePresente), predefinito("edited", &Message::edited, S::SeImpostato));

const auto kSessione = descrizione<Session>("struct variant Frame::Session", richiesto("peer", &Session::peer),
                                            predefinito("device", &Session::device, S::Sempre),
                                            richiesto("snapshot", &Session::snapshot));

const auto kStatoMls = descrizione<MlsState>("struct variant Frame::MlsState", richiesto("state", &MlsState::state));

// export_account sets locali only where private material is admitted, and mia_chiave_mls only for
// a backup.
const auto kGruppo = descrizione<Group>(
    "struct variant Frame::Group", richiesto("id", &Group::id), richiesto("name", &Group::name),
    richiesto("epoch", &Group::epoch), richiesto("members", &Group::members),
    predefinito("locali", &Group::locali, S::Sempre),
    predefinito("mia_chiave_mls", &Group::mia_chiave_mls, S::NullSeAssente),
    predefinito("scomparsa", &Group::scomparsa, S::SeNonPredefinito));

const auto kMessaggioDiGruppo = descrizione<GroupMessage>(
    "struct variant Frame::GroupMessage", richiesto("group", &GroupMessage::group),
    richiesto("outgoing", &GroupMessage::outgoing), richiesto("sender", &GroupMessage::sender),
    richiesto("body", &GroupMessage::body), richiesto("at_ms", &GroupMessage::at_ms),
    predefinito("archive_recipients", &GroupMessage::archive_recipients, S::Sempre),
    predefinito("allegato", &GroupMessage::allegato, S::SePresente), predefinito("uid", &GroupMessage::uid, S::Sempre),
    predefinito("reply_to", &GroupMessage::reply_to, S::SePresente),
    predefinito("sondaggio", &GroupMessage::sondaggio, S::SePresente),
    predefinito("voti", &GroupMessage::voti, S::SePresente),
    predefinito("forwarded", &GroupMessage::forwarded, S::SeImpostato),
    predefinito("deleted", &GroupMessage::deleted, S::SeImpostato),
    predefinito("edited", &GroupMessage::edited, S::SeImpostato),
    predefinito("speciale", &GroupMessage::speciale, S::SePresente));

const auto kCheckpoint = descrizione<KtCheckpoint>("struct variant Frame::KtCheckpoint",
                                                   richiesto("size", &KtCheckpoint::size),
                                                   richiesto("root", &KtCheckpoint::root));

// inizio is the offset of dati in the file, so the pieces of one id follow on from each other:
// after a piece at 0 with 100 bytes comes one at 100.
const auto kMedia = descrizione<Media>("struct variant Frame::Media", richiesto("id", &Media::id),
                                       richiesto("inizio", &Media::inizio), richiesto("dati", &Media::dati));

// Closes the pieces of one id: taglia is the sum of their lengths and sha256 the hex digest over
// their bytes in order.
const auto kMediaChiuso = descrizione<MediaChiuso>(
    "struct variant Frame::MediaChiuso", richiesto("id", &MediaChiuso::id),
    richiesto("taglia", &MediaChiuso::taglia), richiesto("sha256", &MediaChiuso::sha256));

const auto kPacco = descrizione<Pacco>("struct variant Frame::Pacco", richiesto("nome", &Pacco::nome),
                                       richiesto("taglia", &Pacco::taglia), richiesto("sha256", &Pacco::sha256),
                                       richiesto("allegati", &Pacco::allegati));

const auto kFine = descrizione<End>("struct variant Frame::End", richiesto("frame_count", &End::frame_count),
                                    predefinito("riempimento", &End::riempimento, S::SeNonPredefinito));

// Position is meaning: the name at i belongs to alternative i of Frame, so "message" at 3 is what
// read_kind builds with emplace<3>. A name out of place would label and decode records as the
// wrong kind, and a name left out would leave an empty one at the end, since the variant fixes the
// array's size.
constexpr std::array<std::string_view, std::variant_size_v<Frame>> kNomiDeiFrame{
    "identity", "public_identity", "contact",  "message",      "session", "mls_state", "group",
    "group_message", "kt_checkpoint", "media", "media_chiuso", "pacco",   "end"};

// The description of each kind, by the kind's type.
const auto& description_of(const Identity*) { return kIdentita; }
// The pointer only selects the overload by its type and is not read. A new alternative of Frame
// needs an overload here as well as a table and a name.
const auto& description_of(const PublicIdentity*) { return kIdentitaPubblica; }
const auto& description_of(const Contact*) { return kContatto; }
const auto& description_of(const Message*) { return kMessaggio; }
const auto& description_of(const Session*) { return kSessione; }
const auto& description_of(const MlsState*) { return kStatoMls; }
const auto& description_of(const Group*) { return kGruppo; }
const auto& description_of(const GroupMessage*) { return kMessaggioDiGruppo; }
const auto& description_of(const KtCheckpoint*) { return kCheckpoint; }
const auto& description_of(const Media*) { return kMedia; }
const auto& description_of(const MediaChiuso*) { return kMediaChiuso; }
const auto& description_of(const Pacco*) { return kPacco; }
const auto& description_of(const End*) { return kFine; }

template <std::size_t I = 0>
ReadResult read_kind(Lettore& r, std::size_t kind, const Token& first, Frame& out) {
  if constexpr (I == std::variant_size_v<Frame>) {
    return std::unexpected(std::string("unknown kind"));
  } else {
    if (kind != I) return read_kind<I + 1>(r, kind, first, out);
    // emplace discards whatever out held and starts from a fresh record, so no field of an earlier
    // frame survives. If the read then fails, out may be left with a partly read record.
    auto& record = out.emplace<I>();
    return read_record_into(r, description_of(&record), first, true, record);
  }
}

// Whether a JSON value holds, at any depth, an object with the key "attachment".
bool names_an_attachment(const protocol::json::Value& value) {
  if (const auto* object = value.get_if<protocol::json::Value::Object>()) {
    for (const auto& member : *object) {
      // Only the key counts, not its value: {"a":[{"attachment":null}]} gives true, reached
      // through the outer object, the array and the inner object.
      if (member.key == "attachment" || names_an_attachment(member.value)) return true;
    }
  } else if (const auto* array = value.get_if<protocol::json::Value::Array>()) {
    for (const auto& element : *array) {
      if (names_an_attachment(element)) return true;
    }
  }
  return false;
}

// A special body that does not read as JSON may hide anything, so it counts as private.
bool special_body_is_private(const std::optional<std::string>& speciale) {
  if (!speciale) return false;
  protocol::json::TextReader reader(*speciale);
  auto parsed = reader.read_any(protocol::json::ValueForm::Buffered);
  // Anything but a single complete value counts as unreadable too, so {} followed by more text is
  // private.
  if (!parsed || !reader.end()) return true;
  return names_an_attachment(*parsed);
}

}  // namespace

std::string_view kind_name(const Frame& frame) { return kNomiDeiFrame[frame.index()]; }

std::expected<Frame, std::string> decode_frame(ByteView item) {
  // A starting value only: a successful decode replaces it with the kind that was read.
  Frame out(std::in_place_type<End>);
  if (auto decoded = decode_frame_into(item, out); !decoded) return std::unexpected(std::move(decoded).error());
  return out;
}

// An error before the kind is recognised leaves out untouched; a later one may not.
std::expected<void, std::string> decode_frame_into(ByteView item, Frame& out) {
  Lettore r(item);
  auto head = r.head();
  if (!head) return std::unexpected(std::move(head).error());
  if (head->tipo != Tipo::Map && head->tipo != Tipo::MapIndef)
    return std::unexpected(invalid_type(*head, "enum Frame"));
  // A map of open length is refused even if it holds one entry, because its head does not state
  // the count; a head that states 0 or 2 is refused as well.
  if (head->tipo == Tipo::MapIndef || head->valore != 1)
    return std::unexpected(std::string("invalid type: map, expected enum Frame as a map of one entry"));
  if (auto entered = r.enter(); !entered) return entered;
  auto nome = read_name(r, "variant identifier");
  if (!nome) return std::unexpected(std::move(nome).error());
  // The list's size stands for not found, and the same test stops the loop at the first match.
  std::size_t kind = kNomiDeiFrame.size();
  for (std::size_t i = 0; i < kNomiDeiFrame.size() && kind == kNomiDeiFrame.size(); ++i) {
    if (same_name(kNomiDeiFrame[i], *nome)) kind = i;
  }
  if (kind == kNomiDeiFrame.size())
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected one of {}", printable(*nome), one_of(kNomiDeiFrame)));
  Token first;
  if (auto read = r.next_into(first); !read) return read;
  return read_kind(r, kind, first, out);
}

SecretBytes encode_frame(const Frame& frame) {
  SecretBytes out;
  encode_frame_into(frame, out);
  return out;
}

void encode_frame_into(const Frame& frame, SecretBytes& out) {
  // Emptied before the writer takes the buffer over, so that an earlier frame's bytes do not stand
  // ahead of this one. out has contents again only when finish() hands them back.
  out.clear();
  cbor::ScrittoreSegreto w(std::move(out));
  w.map(1).text(kind_name(frame));
  std::visit([&](const auto& record) { write_record(w, description_of(&record), record); }, frame);
  out = w.finish();
}

bool holds_private_material(const Frame& frame) {
  switch (frame.index()) {
    // By the order of kNomiDeiFrame these are identity, session and mls_state. Reordering Frame
    // would shift these numbers without a compile error, while in cases 3 and 7 std::get would
    // throw on the wrong type.
    case 0:
    case 4:
    case 5: return true;
    case 3: {
      const auto& m = std::get<Message>(frame);
      return m.allegato.has_value() || special_body_is_private(m.speciale);
    }
    case 7: {
      const auto& m = std::get<GroupMessage>(frame);
      return m.allegato.has_value() || special_body_is_private(m.speciale);
    }
    default: return false;
  }
}

}  // namespace qv::esportazione
