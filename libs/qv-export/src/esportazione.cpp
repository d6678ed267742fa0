/*
 * Copies an account out of the store into an ExportWriter as a sequence of frames. read() first
 * gathers everything except attachment bytes in memory, inside one read transaction; run() then
 * writes identity, contacts, messages, groups, group messages and the checkpoint, in that order.
 * An attachment held whole on this device follows the first message that refers to it. The
 * writer's purpose decides, through chiavi_, whether private material goes in; without it the
 * identity is the public one and messages lose their attachments. The caller sets up the writer
 * beforehand and finishes it afterwards.
 */
#include "qv/export/esportazione.hpp"

#include <limits>
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "qv/client/allegati.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/mie_foglie.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/export/errore_del_client.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "qv/store/messaggi/esportazione_messaggi.hpp"

namespace qv::esportazione {

namespace {

// Said before their count, as the window says the count of attachments an archive holds.
constexpr std::string_view kAllegatiCollegati =
    "allegati lasciati fuori, con un collegamento al posto del loro file sigillato:";

using client::ClientError;
template <class T>
client::Result<T> from_store(store::Result<T> r) {
  return client::client_result(std::move(r));
}

// What a clear archive may not carry of a message: its attachment, and a special body that
// leads to one.
template <class M>
void strip_private(M& m) {
  m.allegato.reset();
  // The attachment has to go first: holds_private_material is also true for a message with an
  // attachment, so testing before the reset would drop a special body that leads to none.
  if (holds_private_material(Frame(m))) m.speciale.reset();
}

// An absent value stays absent instead of becoming the JSON text null, so the frame's optional
// field is left unset.
template <class T>
std::optional<std::string> json_of(const std::optional<T>& value) {
  if (!value) return std::nullopt;
  return protocol::json::to_json(*value);
}

// One object serves one export: run() moves the collected records out and resets neither lists nor
// counters, so it can be called only once. The store, the media, the writer and the progress
// callback are held by reference and must outlive it.
class Esportazione {
 public:
  Esportazione(store::Store& store, const client::MediaStore& media, ExportWriter& writer, const Avanzamento& avanzamento)
      : store_(store), media_(media), writer_(writer), avanzamento_(avanzamento),
        chiavi_(admits_private_material(writer.purpose())) {}

  client::Result<RiepilogoEsportazione> run() {
    QV_TRY_VOID(read());
    QV_TRY_VOID(write(identity_));
    for (auto& c : contatti_) QV_TRY_VOID(item(Frame(std::move(c))));
    // The reference travels beside the message because the frame holds the attachment only as JSON
    // text, while media_run needs its id.
    for (auto& [m, ref] : messaggi_) {
      QV_TRY_VOID(item(Frame(std::move(m))));
      QV_TRY_VOID(media_run(ref));
    }
    for (auto& g : gruppi_) QV_TRY_VOID(item(Frame(std::move(g))));
    for (auto& [m, ref] : messaggi_di_gruppo_) {
      QV_TRY_VOID(item(Frame(std::move(m))));
      QV_TRY_VOID(media_run(ref));
    }
    // Identity and checkpoint go through write() rather than item(): they count as frames but not
    // as progress, which matches totale_.
    if (checkpoint_) QV_TRY_VOID(write(Frame(std::move(*checkpoint_))));
    if (collegati_ > 0) riepilogo_.non_portato = fmt::format("{} {}", kAllegatiCollegati, collegati_);
    return riepilogo_;
  }

 private:
  using ConRiferimento = std::optional<protocol::AttachmentRef>;

  client::Result<void> write(const Frame& frame) {
    if (auto written = writer_.export_write_frame(frame); !written)
      return std::unexpected(client_error_from_export(written.error()));
    ++riepilogo_.frame;
    return {};
  }

  // Advances the progress by one record. With 2 contacts, 3 messages, 1 group and 4 group messages
  // totale_ is 10, and the media frames written in between do not move the count. The callback may
  // be empty.
  client::Result<void> item(const Frame& frame) {
    QV_TRY_VOID(write(frame));
    ++fatti_;
    if (avanzamento_) avanzamento_(fatti_, totale_);
    return {};
  }

  // The file as this device holds it, in pieces, then its size and digest; a file that is not
  // whole here stays out, and one with a link in its place is counted for the user to be told.
  client::Result<void> media_run(const ConRiferimento& ref) {
    // strip_private leaves the reference kept beside the message untouched, so the test on chiavi_
    // is what keeps file bytes out of a clear archive. The test on scritti_ writes a file once
    // even when several messages, in chats or groups, refer to it.
    if (!chiavi_ || !ref || scritti_.contains(ref->id)) return {};
    if (!client::local_copy_complete(media_, *ref)) {
      if (client::media_file_is_link(media_, ref->id)) {
        // Recorded as settled, so that a second reference to the same file does not raise the
        // count again.
        scritti_.insert(ref->id);
        ++collegati_;
      }
      return {};
    }
    scritti_.insert(ref->id);
    crypto::Sha256 impronta;
    std::uint64_t at = 0;
    // Each pass reads on from at until no piece comes back. Were the pieces 100, 100 and 50 bytes,
    // their frames would start at 0, 100 and 200, and the closing frame would give the size 250.
    while (auto piece = client::read_media_at(media_, ref->id, at, kPezzoDiMedia)) {
      impronta.update(*piece);
      // The size is taken before the piece is moved into its frame, because the offset still needs
      // it afterwards.
      const std::uint64_t n = piece->size();
      QV_TRY_VOID(write(Frame(Media{ref->id, at, std::move(*piece)})));
      at += n;
    }
    QV_TRY_VOID(write(Frame(MediaChiuso{ref->id, at, to_hex(impronta.finish())})));
    ++riepilogo_.allegati;
    return {};
  }

  client::Result<void> read() {
    // One transaction spans all the store reads, so that contacts, messages and groups describe
    // the same moment. It is over before run() writes the first frame; only media files are read
    // later.
    if (auto begun = store::detail::transaction_begin_read(store_); !begun)
      return std::unexpected(client::client_error_from_store(begun.error()));
    auto letto = read_all();
    // Finished after a failed read as well, with the outcome as its flag, so the transaction is
    // not left open. A failed read is reported ahead of a failed finish.
    auto finished = store::detail::transaction_finish(store_, letto.has_value());
    if (!letto) return letto;
    if (!finished) return std::unexpected(client::client_error_from_store(finished.error()));
    totale_ = contatti_.size() + messaggi_.size() + gruppi_.size() + messaggi_di_gruppo_.size();
    return {};
  }

  client::Result<void> read_all() {
    QV_TRY(auto own, from_store(store::identity_load(store_)));
    const std::string address = protocol::address_to_text(own.address);
    if (chiavi_) {
      Identity id;
      id.address = address;
      id.username = own.username;
      QV_TRY(auto device, from_store(store::device_id_get(store_)));
      id.device = device.text();
      QV_TRY(auto profilo, from_store(store::load_profilo(store_)));
      QV_TRY_VOID(read_own_photo(id, profilo));
      id.mio_nome = profilo.nome_mostrato;
      QV_TRY(id.primo_contatto, client::primo_contatto_for_archive(store_));
      QV_TRY(auto passa, from_store(store::get_passa_dal_server(store_)));
      // Doubled braces print as single ones: with true and 3 the text is
      // {"accesa":true,"generazione":3}.
      id.passa_dal_server = fmt::format(R"({{"accesa":{},"generazione":{}}})", passa.acceso, passa.generazione);
      if (writer_.purpose() == Scopo::Backup) QV_TRY_VOID(read_keys(id, own));
      identity_ = Frame(std::move(id));
    } else {
      identity_ = Frame(PublicIdentity{address, own.username});
    }
    // Contacts come first because they fill esclusi_, which read_messages needs to drop the chats
    // of contacts kept out of backups.
    QV_TRY_VOID(read_contacts());
    QV_TRY_VOID(read_messages());
    QV_TRY_VOID(read_groups());
    if (chiavi_) {
      QV_TRY(auto checkpoint, from_store(store::kt_checkpoint_get(store_)));
      // The stored size is signed. A negative one leaves the checkpoint out, since the cast would
      // turn -1 into 18446744073709551615.
      if (checkpoint && checkpoint->size >= 0)
        checkpoint_ = KtCheckpoint{static_cast<std::uint64_t>(checkpoint->size), checkpoint->root};
    }
    return {};
  }

  // What makes a restored folder this device again: its identity, the access key its contacts
  // write with, the account key and its private part where this device holds it. Only a backup
  // carries them, sealed like every frame; a transfer's device has keys of its own.
  client::Result<void> read_keys(Identity& id, const store::Identity& own) {
    id.signing_seed = to_hex_secret(own.keys.signing_seed.expose());
    id.dh_secret = to_hex_secret(own.keys.dh_secret.expose());
    QV_TRY(auto accesso, from_store(store::access_key_get(store_)));
    if (accesso) id.access_key = to_hex_secret(*accesso);
    QV_TRY(auto chiave, from_store(store::chiave_account_get(store_)));
    if (chiave) id.chiave_account = to_hex(*chiave);
    QV_TRY(auto privata, from_store(store::load_account_private_key(store_)));
    if (privata) {
      // The two secrets are joined without a separator, signing seed first, and written as one hex
      // text; a reader has to split them in that same order.
      SecretBytes semi = secret_bytes_of(privata->signing_seed.expose());
      append_secret(semi, privata->dh_secret.expose());
      id.chiave_account_privata = to_hex_secret(semi);
    }
    return {};
  }

  // The picture this device keeps, with who sees it; a photo only referenced here, its bytes
  // never fetched, stays out.
  client::Result<void> read_own_photo(Identity& id, const protocol::Profilo& profilo) {
    QV_TRY(auto jpeg, from_store(store::meta_get(store_, client::kMiaFotoJpeg)));
    if (!jpeg) return {};
    id.mia_foto = to_hex(ByteView(jpeg->data(), jpeg->size()));
    id.mia_foto_chi = profilo.foto_visibile_a;
    return {};
  }

  client::Result<void> read_contacts() {
    QV_TRY(auto contacts, from_store(store::list_contacts(store_)));
    for (const auto& c : contacts) {
      const std::string address = protocol::address_to_text(c.address);
      QV_TRY(auto discrezione, from_store(store::discrezione_get(store_, c.address)));
      // Continuing here skips every later read for this contact; the address is kept so that
      // read_messages can remove the chat too.
      if (discrezione.senza_backup) {
        esclusi_.insert(address);
        continue;
      }
      Contact f;
      f.address = address;
      f.username = c.username;
      f.identity = protocol::json::to_json(c.identity);
      f.verified = c.verified;
      f.pinned = c.pinned;
      f.muted_until_ms = c.muted_until_ms;
      f.archived = c.archived;
      f.blocked = c.blocked;
      f.nome_mostrato = c.nome_mostrato;
      if (c.nome_mostrato) f.nome_tagliato = store::contact_name_cut(c);
      f.profilo_versione = c.profilo_versione;
      f.soprannome = c.soprannome;
      QV_TRY(f.scomparsa, from_store(store::conversation_timer_get(store_, c.address)));
      f.scritto = c.gli_avevo_scritto;
      f.ricevuto = c.mi_aveva_scritto;
      f.chiamate = c.chiamate;
      f.inviti = c.inviti;
      f.pausa_fino_ms = c.pausa_fino_ms;
      f.richiesta = c.richiesta;
      f.rifiutata = c.rifiutata;
      QV_TRY(auto reciso, from_store(store::reciso_get(store_, c.address)));
      // A lifted severance only remembers when it was decided.
      if (reciso && reciso->distrutto != store::kRecisoTolto) {
        f.recisa_dal_ms = reciso->dal_ms;
        f.recisa_distrutta = reciso->distrutto == store::kRecisoDistrutto;
      }
      // A copy with at_ms and extra cleared is compared with the default, so settings whose only
      // trace is a time are not written. When something else differs, the untouched original is
      // stored, time included.
      auto settings = discrezione;
      settings.at_ms = 0;
      settings.extra.clear();
      if (!(settings == protocol::Discrezione{})) {
        QV_TRY(f.discrezione, from_store(store::discrezione_to_json(discrezione)));
      }
      QV_TRY(auto schermate, from_store(store::niente_schermate_get(store_, c.address)));
      f.niente_schermate_mio = schermate.mio;
      f.niente_schermate_suo = schermate.suo;
      contatti_.push_back(std::move(f));
    }
    return {};
  }

  client::Result<void> read_messages() {
    // Each row is taken apart into its frame as it is read, with no record in between.
    QV_TRY(messaggi_, from_store(store::messages_all_for_export(
                          store_, [this](const store::PeerMessageRow& row,
                                         std::string_view text) -> store::Result<std::pair<Message, ConRiferimento>> {
                            auto m = protocol::json::from_json<protocol::SealedMessage>(text);
                            if (!m) return std::unexpected(store::StoreError::serialization(m.error().text()));
                            return message_of(row, *m);
                          })));
    if (!esclusi_.empty())
      std::erase_if(messaggi_, [this](const auto& letto) { return esclusi_.contains(letto.first.peer); });
    return {};
  }

  std::pair<Message, ConRiferimento> message_of(const store::PeerMessageRow& row, protocol::SealedMessage& s) const {
    Message m;
    m.peer = std::move(s.peer);
    m.outgoing = row.outgoing;
    m.body = std::move(s.body);
    // A negative time becomes 0, because the cast to unsigned would turn a value such as -5 into a
    // huge one.
    m.at_ms = row.at_ms < 0 ? 0 : static_cast<std::uint64_t>(row.at_ms);
    m.state = row.state;
    m.archive_recipients = std::move(s.archive_recipients);
    m.uid = std::move(s.uid);
    // speciale and attachment are rendered but not moved out of s, because attachment_of reads
    // them again below.
    m.speciale = json_of(s.speciale);
    m.allegato = json_of(s.attachment);
    m.sistema = json_of(s.sistema);
    m.deleted = s.deleted;
    m.forwarded = s.forwarded;
    m.reply_to = std::move(s.reply_to);
    m.edited = s.edited;
    ConRiferimento ref = attachment_of(s.attachment, s.speciale);
    if (!chiavi_) strip_private(m);
    return {std::move(m), std::move(ref)};
  }

  // Finds the file a message refers to: its plain attachment wins, and a special body is looked at
  // only without one. The reference is returned as a copy, so it does not depend on the record it
  // came from.
  static ConRiferimento attachment_of(const std::optional<protocol::AttachmentRef>& attachment,
                                      const std::optional<protocol::MessageBody>& speciale) {
    if (attachment) return attachment;
    if (speciale) {
      if (const auto* ref = store::attachment_ref_of_body(*speciale)) return *ref;
    }
    return std::nullopt;
  }

  client::Result<void> read_groups() {
    QV_TRY(auto groups, from_store(store::groups_by_update(store_)));
    // A restored device names its old leaf to be let back in; only a backup restores a device.
    std::map<std::string, std::string> foglie;
    // For other purposes foglie stays empty, the lookup below finds nothing and mia_chiave_mls is
    // left unset.
    if (writer_.purpose() == Scopo::Backup) {
      QV_TRY(foglie, client::own_leaf_keys(store_));
    }
    // Oldest first, as they were made.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
      const auto& [id, text] = *it;
      auto info = protocol::parse_group_info(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      // The jump also passes over read_group_messages, so the messages of a group whose text does
      // not parse are not exported either.
      if (!info) continue;
      Group g;
      g.id = id;
      g.name = info->name;
      g.epoch = info->epoch;
      g.members = protocol::json::to_json(info->members);
      if (chiavi_) g.locali = text;
      if (auto foglia = foglie.find(id); foglia != foglie.end()) g.mia_chiave_mls = foglia->second;
      QV_TRY(g.scomparsa, from_store(store::group_timer_get(store_, id)));
      gruppi_.push_back(std::move(g));
      QV_TRY_VOID(read_group_messages(id));
    }
    return {};
  }

  client::Result<void> read_group_messages(const std::string& group) {
    QV_TRY(auto rows, from_store(store::group_message_rows_page<client::CodiceDelMessaggioDiGruppo>(
                          store_, group, std::numeric_limits<std::uint64_t>::max())));
    for (auto& [row, r] : rows) {
      GroupMessage m;
      m.group = group;
      m.outgoing = row.outgoing;
      m.sender = r.sender;
      m.body = r.body;
      m.at_ms = row.at_ms < 0 ? 0 : static_cast<std::uint64_t>(row.at_ms);
      m.archive_recipients = r.archive_recipients;
      m.allegato = json_of(r.attachment);
      m.uid = r.uid;
      m.reply_to = r.reply_to;
      m.sondaggio = json_of(r.sondaggio);
      m.forwarded = r.forwarded;
      m.deleted = r.deleted;
      m.edited = r.edited;
      m.speciale = json_of(r.speciale);
      // Votes are looked up by uid, so a message without one has none to ask for; an empty list
      // leaves voti unset.
      if (!r.uid.empty()) {
        QV_TRY(auto votes, from_store(store::group_votes_list(store_, group, r.uid)));
        if (!votes.empty()) m.voti = votes_json(votes);
      }
      ConRiferimento ref = attachment_of(r.attachment, r.speciale);
      if (!chiavi_) strip_private(m);
      messaggi_di_gruppo_.emplace_back(std::move(m), std::move(ref));
    }
    return {};
  }

  // Builds [[voter,options],[voter,options]] by hand, or [] for no votes. The opening bracket
  // makes out one character long, so a size above 1 means an entry already stands there and a
  // comma is due.
  static std::string votes_json(const std::vector<std::pair<std::string, Bytes>>& votes) {
    std::string out = "[";
    for (const auto& [voter, options] : votes) {
      if (out.size() > 1) out += ",";
      out += "[" + protocol::json::to_json(voter) + "," + protocol::json::to_json(std::vector<std::uint8_t>(options)) + "]";
    }
    return out + "]";
  }

  store::Store& store_;
  const client::MediaStore& media_;
  ExportWriter& writer_;
  const Avanzamento& avanzamento_;
  const bool chiavi_;
  Frame identity_{PublicIdentity{}};
  std::vector<Contact> contatti_;
  std::set<std::string> esclusi_;
  std::vector<std::pair<Message, ConRiferimento>> messaggi_;
  std::vector<Group> gruppi_;
  std::vector<std::pair<GroupMessage, ConRiferimento>> messaggi_di_gruppo_;
  std::optional<KtCheckpoint> checkpoint_;
  // Ids of media already settled: taken up for writing or counted as links. A file that is merely
  // incomplete is not added, so each further reference checks it again.
  std::set<std::string> scritti_;
  std::uint64_t collegati_ = 0;
  std::uint64_t fatti_ = 0;
  std::uint64_t totale_ = 0;
  RiepilogoEsportazione riepilogo_;
};

}  // namespace

std::expected<RiepilogoEsportazione, ClientError> export_account(store::Store& store, const client::MediaStore& media,
                                                                 ExportWriter& writer, const Avanzamento& avanzamento) {
  return Esportazione(store, media, writer, avanzamento).run();
}

}  // namespace qv::esportazione
