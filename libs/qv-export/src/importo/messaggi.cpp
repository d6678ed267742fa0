// Message frames: one-to-one messages and system rows, group messages with their polls'
// votes. Messages without content, of severed counterparts, or already stored are passed over.

#include <fmt/format.h>

#include "importo/stato.hpp"
#include "importo/voto.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "qv/store/messaggi/esportazione_messaggi.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::esportazione::importo {

namespace {

// An embedded text that does not read is as if it were absent.
template <class T>
std::optional<T> read_embedded(const std::optional<std::string>& text) {
  // Absent and unreadable text both come out as nullopt, so a broken embedded field costs only
  // itself: a message whose attachment text does not parse is still stored if its body has
  // content.
  if (!text) return std::nullopt;
  auto value = protocol::json::from_json<T>(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Tells the import's attachment target which files a message refers to, both the plain attachment
// and one held inside the special body. A null lavoro.allegati means this import has no such
// target, and nothing is named.
void name_attachments(Lavoro& lavoro, const std::optional<protocol::AttachmentRef>& allegato,
                      const std::optional<protocol::MessageBody>& speciale) {
  if (!lavoro.allegati) return;
  lavoro.allegati->name(allegato);
  if (speciale) {
    if (const auto* ref = store::attachment_ref_of_body(*speciale)) lavoro.allegati->name(*ref);
  }
}

// An outgoing message archived while still pending must not come back as pending: "in_coda"
// becomes "non_inviato". Incoming messages and the other states keep their text unchanged.
std::string mapped_state(bool outgoing, const std::string& state) {
  if (outgoing && (state == "in_invio" || state == "in_coda")) return "non_inviato";
  return state;
}

std::optional<std::vector<Voto>> read_voti(const std::optional<std::string>& text) {
  return read_embedded<std::vector<Voto>>(text);
}

// Both the stored rows and the archive's frames go through this function, and the row is
// serialized afresh from the parsed record, so a difference in the layout of the source JSON
// cannot make equal rows look different.
std::string system_row_key(const protocol::IdentityAddress& peer, std::uint64_t at_ms, const protocol::RigaDiSistema& riga) {
  return fmt::format("{}\n{}\n{}", protocol::address_to_text(peer), at_ms, protocol::json::to_json(riga));
}

}  // namespace

// Has to run before the message frames: import_message only looks keys up in these sets, so with
// empty sets a second import of the same archive would not recognise what is already stored.
client::Result<void> fill_known_sets(Lavoro& lavoro) {
  QV_TRY(auto contacts, from_store(store::list_contacts(lavoro.store)));
  for (const auto& c : contacts) lavoro.contatti_noti.insert(protocol::address_to_text(c.address));
  // What one stored row contributes: the peer and uid pair, plus a system row key when the row has
  // no uid.
  struct Noto {
    std::pair<std::string, std::string> messaggio;
    std::optional<std::string> riga_di_sistema;
  };
  QV_TRY(auto keys, from_store(store::messages_all_for_export(
                        lavoro.store, [](const store::PeerMessageRow& row, std::string_view text) -> store::Result<Noto> {
                          auto m = protocol::json::from_json<protocol::SealedMessage>(text);
                          // One stored message that does not parse stops the whole import, unlike
                          // an embedded text in a frame, which is just dropped.
                          if (!m) return std::unexpected(store::StoreError::serialization(m.error().text()));
                          Noto noto{{m->peer, m->uid}, std::nullopt};
                          // Only a row with no uid that does hold a system record needs the second
                          // key. Everything else is finished here.
                          if (!m->uid.empty() || !m->sistema) return noto;
                          if (auto peer = protocol::parse_address(m->peer)) {
                            // Frame times are unsigned, so a negative stored time is clamped
                            // before it enters the key: -5 is keyed as 0.
                            const std::uint64_t at = row.at_ms < 0 ? 0 : static_cast<std::uint64_t>(row.at_ms);
                            noto.riga_di_sistema = system_row_key(*peer, at, *m->sistema);
                          }
                          return noto;
                        })));
  for (auto& key : keys) {
    // An empty uid is kept out, as it would make all messages without uid from one peer count as
    // the same message.
    if (!key.messaggio.second.empty()) lavoro.messaggi_noti.insert(std::move(key.messaggio));
    if (key.riga_di_sistema) lavoro.righe_di_sistema_note.insert(std::move(*key.riga_di_sistema));
  }
  return {};
}

// The checks run from known uid to severed peer, system row and lastly content. Every skip returns
// success without counting, so riepilogo.messaggi grows only by what was really inserted.
client::Result<void> import_message(Lavoro& lavoro, const Message& frame) {
  std::pair<std::string, std::string> key{frame.peer, frame.uid};
  if (!frame.uid.empty() && lavoro.messaggi_noti.contains(key)) {
    // The stored copy names the same files: the archive's pieces of them are still taken in.
    name_attachments(lavoro, read_embedded<protocol::AttachmentRef>(frame.allegato),
                     read_embedded<protocol::MessageBody>(frame.speciale));
    return {};
  }
  QV_TRY(auto peer, client::parse_address(frame.peer));
  // Asked with the address parsed and written back as text, the same form fill_known_sets and
  // system_row_key use. It comes before name_attachments, so files of a severed counterpart are
  // not named.
  QV_TRY(bool reciso, from_store(store::reciso_exists(lavoro.store, protocol::address_to_text(peer))));
  if (reciso) return {};
  // A frame with a readable system record ends in this branch; its body, attachment and special
  // body are not looked at.
  if (auto riga = read_embedded<protocol::RigaDiSistema>(frame.sistema)) {
    if (lavoro.righe_di_sistema_note.contains(system_row_key(peer, frame.at_ms, *riga))) return {};
    QV_TRY_VOID(from_store(
        store::insert_system_row(lavoro.store, peer, *riga, static_cast<std::int64_t>(frame.at_ms), std::nullopt)));
    ++lavoro.riepilogo.messaggi;
    return {};
  }
  auto speciale = read_embedded<protocol::MessageBody>(frame.speciale);
  auto allegato = read_embedded<protocol::AttachmentRef>(frame.allegato);
  name_attachments(lavoro, allegato, speciale);
  // A deleted message is kept even with nothing in it, and is then stored with the blank flag.
  if (!frame.deleted && !store::body_has_content(frame.body, allegato.has_value(), speciale)) return {};
  store::NewMessage m;
  m.peer = peer;
  m.outgoing = frame.outgoing;
  m.at_ms = frame.at_ms;
  m.state = mapped_state(frame.outgoing, frame.state);
  m.body = frame.body;
  m.uid = frame.uid;
  m.reply_to = frame.reply_to;
  m.archive_recipients = frame.archive_recipients;
  m.attachment = std::move(allegato);
  m.speciale = std::move(speciale);
  m.forwarded = frame.forwarded;
  const store::StoreMessageFlags flags{.blank = frame.deleted, .edited = frame.edited, .skip_removed_check = true};
  QV_TRY_VOID(from_store(store::store_message(lavoro.store, m, flags, lavoro.now_ms)));
  // Added only once the store has accepted the message, so a later frame with the same peer and
  // uid takes the early exit at the top. key is still intact here, since m was filled from the
  // frame.
  if (!frame.uid.empty()) lavoro.messaggi_noti.insert(std::move(key));
  ++lavoro.riepilogo.messaggi;
  return {};
}

// Attachments are named before the check for known messages, so the archive's pieces of a file are
// still taken in when the message itself is already stored.
client::Result<void> import_group_message(Lavoro& lavoro, const GroupMessage& frame) {
  auto allegato = read_embedded<protocol::AttachmentRef>(frame.allegato);
  auto speciale = read_embedded<protocol::MessageBody>(frame.speciale);
  auto sondaggio = read_embedded<protocol::Sondaggio>(frame.sondaggio);
  name_attachments(lavoro, allegato, speciale);
  if (!frame.deleted && !store::body_has_content(frame.body, allegato.has_value(), speciale)) return {};
  if (!frame.uid.empty()) {
    // Looked up with find, because operator[] would create an empty set for each group that is
    // merely asked about.
    auto noti = lavoro.messaggi_di_gruppo_noti.find(frame.group);
    if (noti != lavoro.messaggi_di_gruppo_noti.end() && noti->second.contains(frame.uid)) return {};
  }
  store::NewGroupMessage m;
  m.group_id = frame.group;
  m.sender = frame.sender;
  m.body = frame.body;
  m.uid = frame.uid;
  m.attachment = std::move(allegato);
  m.reply_to = frame.reply_to;
  m.sondaggio = std::move(sondaggio);
  m.archive_recipients = frame.archive_recipients;
  m.forwarded = frame.forwarded;
  // The state follows from the direction alone: outgoing gives "inviato", incoming "ricevuto".
  m.state = frame.outgoing ? "inviato" : "ricevuto";
  m.at_ms = frame.at_ms;
  m.outgoing = frame.outgoing;
  QV_TRY_VOID(from_store(
      store::group_message_insert(lavoro.store, m, std::move(speciale), frame.deleted, frame.edited, lavoro.now_ms)));
  // Votes are stored under the group and the message uid, so without a uid they have nothing to
  // attach to. They follow the insert of their message.
  if (!frame.uid.empty()) {
    if (auto voti = read_voti(frame.voti)) {
      for (const auto& voto : *voti) {
        // A vote in the frame is just a voter and options with no time of its own, so it takes the
        // message's time.
        QV_TRY_VOID(from_store(store::group_vote_put(lavoro.store, frame.group, frame.uid, voto.voter, voto.opzioni,
                                                     static_cast<std::int64_t>(frame.at_ms))));
      }
    }
    // A repeat later in the same archive adds nothing.
    lavoro.messaggi_di_gruppo_noti[frame.group].insert(frame.uid);
  }
  ++lavoro.riepilogo.messaggi_di_gruppo;
  return {};
}

}  // namespace qv::esportazione::importo
