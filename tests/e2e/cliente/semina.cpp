/*
 * Fills a client's own store with a history computed from loop indices, and turns a store's
 * content into sorted text that can be compared. The seeding command locks the store and runs one
 * write transaction: contacts come first, because messages and groups look their addresses up by
 * position, and the account's own profile comes last. A step that fails ends the transaction with
 * its error. The long-chat command writes to a single peer and then has the log copied into the
 * file. The snapshot command only reads the store, and takes all its lines under one lock.
 */
#include "semina.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "comandi.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/media.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "qv/store/messaggi/esportazione_messaggi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::e2e {
namespace {

using client::ClientError;
using store::Result;
using store::Store;

// Base of the seeded message times, in milliseconds: row i falls at kInizio + i * 1000, so row
// 9,999 is 9,999 seconds later. Being fixed, it gives the same times at each run.
constexpr std::uint64_t kInizio = 1'700'000'000'000;
// Far enough ahead that nothing expires while the test runs.
constexpr std::int64_t kScadenza = 4'000'000'000'000;

// Swaps the last twelve characters of the account's own address for n padded with zeros, so n = 7
// ends in 000000000007 and the rest stays as in the account's address. The caller dereferences the
// parsed result, so the text must remain a valid address.
std::string peer_address(const std::string& own, int n) {
  return own.substr(0, own.size() - 12) + fmt::format("{:012}", n);
}

// Plain byte fills, not generated key pairs. For n from 1 to 20 the first key is filled with 1 to
// 20 and the second with 101 to 120, so no two seeded contacts share a key; above 155 the second
// would wrap round.
protocol::IdentityPublic identity_of(int n) {
  protocol::IdentityPublic id;
  id.verifying.fill(static_cast<std::uint8_t>(n));
  id.dh.fill(static_cast<std::uint8_t>(n + 100));
  return id;
}

// The state of one seeding run. It holds references only, so the locked store and the media folder
// must outlive it, and contacts() has to run before messages() and groups(), which index the
// addresses it collects.
struct Semina {
  Store& store;
  const client::MediaStore& media;
  // Contact n sits at index n - 1; the constants in the header count from 1, hence the - 1
  // wherever they are used here.
  std::vector<protocol::IdentityAddress> contatti;
  std::uint64_t now_ms;
  // Files made so far: it names the next one, picks its size and varies its bytes, and ends up in
  // the command's answer.
  int allegati = 0;

  Result<void> contacts(const std::string& own) {
    for (int n = 1; n <= kContattiSeminati; ++n) {
      protocol::Contact c;
      c.address = *protocol::parse_address(peer_address(own, n));
      c.username = fmt::format("utente{}", n);
      c.identity = identity_of(n);
      // The modulo and equality tests spread the flags so that combinations occur: contact 6 is
      // verified and had written, contact 3 is verified and had not, contact 2 alone is pinned and
      // contact 4 alone archived.
      c.verified = n % 3 == 0;
      c.pinned = n == 2;
      c.archived = n == 4;
      c.soprannome = n == 5 ? std::optional<std::string>("il quinto") : std::nullopt;
      c.gli_avevo_scritto = true;
      c.mi_aveva_scritto = n % 2 == 0;
      QV_TRY_VOID(store::save_contact(store, c, static_cast<std::int64_t>(kInizio)));
      contatti.push_back(c.address);
    }
    // Severed now: its grace period runs on through the test.
    QV_TRY_VOID(store::recisione_applica(store, contatti[kContattoReciso - 1], now_ms, now_ms, std::nullopt));
    // Contact 19 gets the setting that keeps its chat out of backups, through the import call,
    // which takes a span; here it covers a single pair.
    protocol::Discrezione fuori;
    fuori.senza_backup = true;
    fuori.at_ms = kInizio;
    const std::pair<protocol::IdentityAddress, protocol::Discrezione> nascosta{contatti[kContattoNascosto - 1], fuori};
    QV_TRY_VOID(store::discrezione_import(store, std::span(&nascosta, 1)));
    return {};
  }

  // The files are the sealed bytes the media folder keeps; the first is of 3 MiB.
  Result<protocol::AttachmentRef> attachment() {
    // Size and pattern are worked out before the counter moves on below, since both depend on its
    // value for this file. Forty files make 3,145,728 + 39 * 250,000 = 12,895,728 bytes before
    // sealing.
    const std::size_t size = allegati == 0 ? 3 * 1'048'576 : 250'000;
    Bytes chiaro(size);
    // A repeatable pattern, shifted by the file's number so that no two of the forty have the same
    // content: byte 2 of file 1 is (262 + 1) & 0xff = 7.
    for (std::size_t i = 0; i < size; ++i) chiaro[i] = static_cast<std::uint8_t>((i * 131 + allegati) & 0xff);
    const std::string id = fmt::format("seme-{:02}", allegati++);
    auto sealed = protocol::seal_attachment(chiaro, id + ".bin", "application/octet-stream", id, std::nullopt);
    if (!sealed) return std::unexpected(store::StoreError::serialization(sealed.error().text()));
    // The bytes go to the media folder under the same id the reference carries. They are not part
    // of the store's write transaction, only the row that refers to them is.
    if (!client::write_media_file_atomic(media, id, sealed->ciphertext))
      return std::unexpected(store::StoreError::serialization("file " + id));
    return sealed->reference;
  }

  // Spread over every contact but the severed one: system rows, edits, deletions, sends still
  // under way, rows that expire, and the attachments. A queued row with no copy in the outbox
  // would be settled as sent by the next session: the sends in flight stay as they are.
  Result<void> messages() {
    // Leaving out the severed contact by taking one fewer works only because it is the last one: i
    // % 19 gives indices 0 to 18, and contact 20 is at index 19.
    const int conversazioni = kContattiSeminati - 1;
    for (int i = 0; i < kMessaggiSeminati; ++i) {
      const auto& peer = contatti[static_cast<std::size_t>(i % conversazioni)];
      const std::uint64_t at = kInizio + static_cast<std::uint64_t>(i) * 1000;
      // One row in a hundred is a system row, 100 in all, which leaves 9,900 ordinary messages.
      // These rows are given no uid, so the uid numbering skips 99, 199 and so on.
      if (i % 100 == 99) {
        protocol::RigaDiSistema riga{protocol::RigaDiSistema::NomeCambiato{fmt::format("prima{}", i), "dopo"}};
        QV_TRY_VOID(store::insert_system_row(store, peer, riga, static_cast<std::int64_t>(at), std::nullopt));
        continue;
      }
      store::NewMessage m;
      m.peer = peer;
      // Rows of one chat are 19 apart, an odd step, so direction alternates inside each chat too:
      // contact 1 gets rows 0, 19, 38 as outgoing, incoming, outgoing.
      m.outgoing = i % 2 == 0;
      m.at_ms = at;
      // 106 is even, so each row it picks is outgoing anyway: 0, 106, up to 9,964, which makes 95
      // sends in flight.
      m.state = m.outgoing ? (i % 106 == 0 ? "in_invio" : "consegnato") : "ricevuto";
      m.body = fmt::format("messaggio {} per {}", i, i % conversazioni + 1);
      m.uid = fmt::format("uid-{}", i);
      if (i % 211 == 5) m.expires_at = kScadenza;
      if (i % 97 == 3) m.reply_to = fmt::format("uid-{}", i - 1);
      // No file in the chat kept out of backups: every file the store holds goes with the backup.
      if (i % 240 == 7 && i % conversazioni != kContattoNascosto - 1 && allegati < kAllegatiSeminati) {
        QV_TRY(m.attachment, attachment());
      }
      // A row with an attachment is never marked blank, so that each file written stays tied to a
      // message that still has its content.
      const store::StoreMessageFlags flags{.blank = i % 173 == 11 && !m.attachment, .edited = i % 59 == 13};
      QV_TRY_VOID(store::store_message(store, m, flags, now_ms));
    }
    return {};
  }

  // A photo for nobody, not uploaded, and a door of the first-contact state.
  std::expected<void, ClientError> own_profile() {
    // Three bytes per pixel, 27,648 in all; the buffer has to match the width and height given
    // beside it. The fill is fixed.
    client::ImmagineRgb immagine{96, 96, Bytes(96 * 96 * 3)};
    for (std::size_t i = 0; i < immagine.pixel.size(); ++i) immagine.pixel[i] = static_cast<std::uint8_t>(i % 251);
    QV_TRY(auto jpeg, client::encode_jpeg(immagine, 85));
    protocol::Profilo profilo;
    profilo.foto_visibile_a = "nessuno";
    // This method answers with a ClientError, unlike the other steps, so the store's result is
    // converted here.
    QV_TRY_VOID(client::client_result(store::profilo_save(store, profilo, ByteView(jpeg), protocol::StatoMiaFoto{})));
    // Built afresh rather than loaded, so the state saved holds this one door.
    protocol::primo_contatto::StatoPrimoContatto stato;
    protocol::primo_contatto::Porta porta;
    porta.chiave.chiave.fill(0x5e);
    porta.chiave.digest = "porta-seminata";
    porta.specie = protocol::primo_contatto::SpeciePorta::Molti;
    porta.emessa_ms = kInizio;
    porta.usi_massimi = 3;
    stato.porte.push_back(porta);
    return client::save_primo_contatto(store, stato);
  }

  // Each group has 200 messages and three members: the account itself, then contacts g + 1 and g +
  // 2, so neighbouring groups share a contact. Only the first is administered by the account.
  Result<void> groups(const std::string& own) {
    const int per_gruppo = kMessaggiDiGruppoSeminati / kGruppiSeminati;
    for (int g = 0; g < kGruppiSeminati; ++g) {
      protocol::GroupInfo info;
      info.id = fmt::format("{:064x}", g + 1);
      info.name = fmt::format("gruppo seminato {}", g + 1);
      info.epoch = static_cast<std::uint64_t>(3 + g);
      info.io_amministro = g == 0;
      // Zero stands for the account and must come first: the sender choice below takes members 1
      // and 2 as the others.
      for (int n : {0, g + 1, g + 2}) {
        protocol::MemberRef member;
        member.address = n == 0 ? *protocol::parse_address(own) : contatti[static_cast<std::size_t>(n - 1)];
        member.device = *Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012}", 100 + n));
        member.label = fmt::format("membro{}", n);
        info.members.push_back(std::move(member));
      }
      const Bytes record = protocol::serialize_group_info(info);
      QV_TRY_VOID(store::group_put(store, info.id, record, static_cast<std::int64_t>(kInizio + g)));
      for (int i = 0; i < per_gruppo; ++i) {
        store::NewGroupMessage m;
        m.group_id = info.id;
        m.outgoing = i % 3 == 0;
        // For incoming rows, even i picks member 1 and odd i member 2: row 4 comes from the first
        // contact, row 5 from the second, and row 3 is the account's own.
        m.sender = m.outgoing ? own : protocol::address_to_text(info.members[1 + i % 2].address);
        m.body = fmt::format("nel gruppo {}: {}", g + 1, i);
        m.uid = fmt::format("g{}-{}", g + 1, i);
        m.state = m.outgoing ? "inviato" : "ricevuto";
        m.at_ms = kInizio + static_cast<std::uint64_t>(i) * 1000;
        // Polls fall on rows 10, 60, 110 and 160 of each group, and the last field is true for 10
        // and 110 only.
        if (i % 50 == 10) m.sondaggio = protocol::Sondaggio{fmt::format("domanda {}", i), {"si", "no", "forse"}, i % 100 == 10};
        // The two flags fall on rows 7, 78, 149 and on 9, 52, 95, 138, 181, so no poll row carries
        // either of them.
        QV_TRY_VOID(store::group_message_insert(store, m, std::nullopt, i % 71 == 7, i % 43 == 9, now_ms));
        if (m.sondaggio) {
          for (std::size_t v = 0; v < info.members.size(); ++v) {
            // One byte holding the chosen option's index; the braces make a list of one, where
            // parentheses would give a size. Members 0, 1 and 2 pick options 0, 1 and 2, one vote
            // each.
            const Bytes scelta{static_cast<std::uint8_t>(v % 3)};
            QV_TRY_VOID(store::group_vote_put(store, info.id, m.uid, protocol::address_to_text(info.members[v].address),
                                              scelta, static_cast<std::int64_t>(m.at_ms)));
          }
        }
      }
    }
    return {};
  }
};

// Holds the store's lock from reading the identity to the end of the transaction. Without an
// identity there is no address to derive the contacts from, so it stops before writing.
Esito semina(client::Client& client, std::string) {
  auto& engine = test_engine(client);
  auto store = engine.store.lock();
  auto own = store::identity_load(*store);
  if (!own) return std::unexpected(client::client_error_from_store(own.error()));
  const std::string address = protocol::address_to_text(own->address);
  Semina s{*store, engine.media, {}, engine.orologio->unix_ms()};
  std::optional<ClientError> profilo_non_scritto;
  auto fatto = store::in_write_transaction(*store, [&](Store&) -> Result<void> {
    QV_TRY_VOID(s.contacts(address));
    QV_TRY_VOID(s.messages());
    QV_TRY_VOID(s.groups(address));
    if (auto scritto = s.own_profile(); !scritto) {
      profilo_non_scritto = scritto.error();
      return std::unexpected(store::StoreError::serialization("profilo"));
    }
    return {};
  });
  if (profilo_non_scritto) return std::unexpected(*profilo_non_scritto);
  if (!fatto) return std::unexpected(client::client_error_from_store(fatto.error()));
  return fmt::format("contatti={} messaggi={} messaggi_di_gruppo={} allegati={}", kContattiSeminati, kMessaggiSeminati,
                     kMessaggiDiGruppoSeminati, s.allegati);
}

// "semina-chat <address> <count>": a long chat with a contact the client holds, written in one
// transaction: texts both ways a second apart, long before anything sent live, the oldest first.
// Their uids are seme-0 up to seme-<count - 1>. The history is then in the file, as in a store
// long in use, and not still being copied there from the log while what follows is timed.
Esito semina_chat(client::Client& client, std::string argomenti) {
  // The address has to be taken off the front first, since the count is then read from what is
  // left. A count of 0 writes no row and still answers messaggi=0.
  const auto peer = protocol::parse_address(parola(argomenti));
  if (!peer) return std::unexpected(client::client_error_from_store(store::StoreError::serialization("indirizzo")));
  const int quanti = std::stoi(argomenti);
  auto& engine = test_engine(client);
  const std::uint64_t now_ms = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  auto fatto = store::in_write_transaction(*store, [&](Store& s) -> Result<void> {
    for (int i = 0; i < quanti; ++i) {
      store::NewMessage m;
      m.peer = *peer;
      m.outgoing = i % 2 == 0;
      m.at_ms = kInizio + static_cast<std::uint64_t>(i) * 1000;
      m.state = m.outgoing ? "consegnato" : "ricevuto";
      m.body = fmt::format("seme {}", i);
      m.uid = fmt::format("seme-{}", i);
      QV_TRY_VOID(store::store_message(s, m, {}, now_ms));
    }
    return {};
  });
  if (!fatto) return std::unexpected(client::client_error_from_store(fatto.error()));
  // Runs once the transaction is over, with the lock still held. A call that succeeds but answers
  // false means rows remain in the log, and is turned into an error so that no timing starts from
  // that state.
  auto copiata = store::log_copy_whole(*store);
  if (copiata && !*copiata) copiata = std::unexpected(store::StoreError::io("la storia seminata resta nel registro"));
  if (!copiata) return std::unexpected(client::client_error_from_store(copiata.error()));
  return fmt::format("messaggi={}", quanti);
}

std::string optional_text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }

// "profilo foto=<digest of the kept picture> chi=<who sees it> porte=<the doors' digests>", "-"
// for none.
std::expected<std::string, ClientError> own_profile_line(Store& store) {
  QV_TRY(auto jpeg, client::client_result(store::meta_get(store, client::kMiaFotoJpeg)));
  QV_TRY(auto profilo, client::client_result(store::load_profilo(store)));
  QV_TRY(auto stato, client::load_primo_contatto(store));
  std::string foto = "-";
  if (jpeg) {
    crypto::Sha256 impronta;
    impronta.update(*jpeg);
    foto = to_hex(impronta.finish());
  }
  std::string porte;
  for (const auto& p : stato.porte) porte += (porte.empty() ? "" : ",") + p.chiave.digest;
  return fmt::format("profilo foto={} chi={} porte={}", foto, profilo.foto_visibile_a.value_or("-"),
                     porte.empty() ? "-" : porte);
}

// Builds one line per item, with the kind as its first word, and sorts them, so the order the
// queries return does not matter. The caller must hold the store's lock.
Result<std::vector<std::string>> photograph(Store& store) {
  std::vector<std::string> righe;
  QV_TRY(auto contacts, store::list_contacts(store));
  for (const auto& c : contacts) {
    QV_TRY(auto reciso, store::reciso_get(store, c.address));
    QV_TRY(auto discrezione, store::discrezione_get(store, c.address));
    // When the setting was made is left out of the comparison: two stores that agree on the
    // setting but not on its time give the same line.
    discrezione.at_ms = 0;
    QV_TRY(auto discrezione_testo, store::discrezione_to_json(discrezione));
    QV_TRY(auto timer, store::conversation_timer_get(store, c.address));
    righe.push_back(fmt::format("contatto {} {} reciso={} discrezione={} timer={}", protocol::address_to_text(c.address),
                                protocol::json::to_json(c),
                                reciso ? fmt::format("{}/{}/{}", reciso->dal_ms, reciso->deciso_at_ms, reciso->distrutto) : "-",
                                discrezione_testo, timer));
  }
  // A severance held for a counterpart with no contact, as a device linked after it learns of it.
  QV_TRY(auto recisi, store::recisi_list(store));
  for (const auto& r : recisi) {
    QV_TRY(auto contact, store::get_contact(store, r.peer));
    // A peer that is also a contact already has its severance in the reciso= field of its contact
    // line, so only the others get a line here.
    if (!contact) righe.push_back(fmt::format("reciso {} {}/{}/{}", r.peer, r.dal_ms, r.deciso_at_ms, r.distrutto));
  }
  QV_TRY(auto messages, store::messages_all_for_export(
                            store, [](const store::PeerMessageRow& row, std::string_view text) -> Result<std::string> {
                              return fmt::format("messaggio {} {} {} scade={} {}", row.outgoing ? "uscente" : "entrante",
                                                 row.at_ms, row.state, optional_text(row.expires_at), text);
                            }));
  for (auto& m : messages) righe.push_back(std::move(m));
  QV_TRY(auto groups, store::groups_by_update(store));
  for (const auto& [id, text] : groups) {
    QV_TRY(auto timer, store::group_timer_get(store, id));
    righe.push_back(fmt::format("gruppo {} timer={} {}", id, timer, text));
    QV_TRY(auto rows, store::group_message_rows_page<client::CodiceDelMessaggioDiGruppo>(
                          store, id, std::numeric_limits<std::uint64_t>::max()));
    for (const auto& r : rows) {
      std::string voti;
      // Votes are looked up by the message's uid, so a row without one keeps an empty voti field.
      // A vote for option 2 reads <address>:02; in the line.
      if (!r.record.uid.empty()) {
        QV_TRY(auto votes, store::group_votes_list(store, id, r.record.uid));
        for (const auto& [voter, options] : votes) voti += fmt::format("{}:{};", voter, to_hex(options));
      }
      righe.push_back(fmt::format("messaggio_di_gruppo {} {} {} {} scade={} voti={} {}", id,
                                  r.row.outgoing ? "uscente" : "entrante", r.row.at_ms, r.row.state,
                                  optional_text(r.row.expires_at), voti, protocol::json::to_json(r.record)));
    }
  }
  std::sort(righe.begin(), righe.end());
  return righe;
}

// "fotografia <path>": the lines go to the file; the answer is how many there are.
Esito fotografia(client::Client& client, std::string argomenti) {
  const std::string percorso = parola(argomenti);
  std::expected<std::string, ClientError> profilo;
  // The lambda limits the lock to the two reads, which therefore see the same state, and frees it
  // before the file is written.
  auto righe = [&] {
    auto store = test_engine(client).store.lock();
    profilo = own_profile_line(*store);
    return photograph(*store);
  }();
  if (!righe) return std::unexpected(client::client_error_from_store(righe.error()));
  if (!profilo) return std::unexpected(profilo.error());
  // The list is already sorted, and inserting at the lower bound keeps it so, with the profile
  // line in its place.
  righe->insert(std::lower_bound(righe->begin(), righe->end(), *profilo), *profilo);
  std::ofstream out(percorso, std::ios::trunc);
  for (const auto& r : *righe) out << r << '\n';
  // Closing before the test makes the last flush count: one check then covers a file that did not
  // open, a failed write and a failed flush.
  out.close();
  if (!out) return std::unexpected(client::client_error_from_store(store::StoreError::serialization("scrittura " + percorso)));
  return fmt::format("righe={}", righe->size());
}

}  // namespace

// emplace leaves an entry already in the table as it is, so these names must not be taken by
// another group of commands.
void add_seed_commands(std::map<std::string, Azione, std::less<>>& tabella) {
  tabella.emplace("semina", semina);
  tabella.emplace("semina-chat", semina_chat);
  tabella.emplace("fotografia", fotografia);
}

}  // namespace qv::e2e
