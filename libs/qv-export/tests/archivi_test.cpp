// The account's archives through the engine's entries: the export library handed to the
// client when it opens, the events the interface hears.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "importo/importo_di_prova.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/diretto/vettore.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/esportazioni_interrotte.hpp"
#include "qv/client/facciata/archivi.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"
#include "qv/export/deposito.hpp"
#include "qv/export/importo_della_cronologia.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;
namespace fs = std::filesystem;

// Gives a key whose bytes all equal b. open_at passes filled(4) each time, so a folder closed and
// opened again gets the same key, which the restore test relies on when it reopens its second
// folder.
SecretKey32 filled(std::uint8_t b) {
  Key32 k;
  k.fill(b);
  return SecretKey32(k);
}

// Opens a client whose database and media both live under the given folder, so two clients on two
// folders share nothing. A test replaces the writer or the importer to slip in its own key
// derivation. Failure is thrown because gtest's ASSERT macros return without a value and cannot be
// used in a function that returns one.
client::Client open_at(const fs::path& folder, std::shared_ptr<client::ScrittoreDiEsportazione> writer = export_writer(),
                       std::shared_ptr<client::ImportoDellArchivio> importer = history_import()) {
  client::ClientConfig config;
  config.service_base_url = "https://127.0.0.1:9/";
  config.database_path = folder / "morvane.qvdb";
  config.media_path = folder / "media";
  client::ClientServices services;
  services.esportazione = std::move(writer);
  services.importo = std::move(importer);
  auto c = client::open_client(std::move(config), filled(4), std::move(services));
  if (!c) throw std::runtime_error(client::error_text(c.error()));
  return std::move(*c);
}

// Gives the client an account by saving the identity straight into the store. The lock lasts until
// the helper returns, so the caller can use the store right after. A failed ASSERT here leaves
// this helper alone: the calling test runs on.
void link(client::Client& c) {
  auto store = test_engine(c).store.lock();
  ASSERT_TRUE(store::identity_save(*store, parsed(0), "anna", filled(1), filled(2)));
}

// Empties the whole event queue and keeps the events of type E. The others are lost, so a second
// call, even for another type, sees just what was raised after the first.
template <class E>
std::vector<E> events_of(client::Client& c) {
  std::vector<E> out;
  for (auto& e : test_engine(c).events.drain()) {
    if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
  }
  return out;
}

// Bruno as a contact of `a`, and one message from him.
void message_from_bruno(client::Client& a, std::string body,
                        std::optional<protocol::AttachmentRef> attachment = std::nullopt) {
  // One lock covers both writes and is released on return, before the test starts an export that
  // needs the store. The uid is fixed, which is what makes a second import of the same archive
  // find the message already there.
  auto store = test_engine(a).store.lock();
  protocol::Contact c;
  c.address = parsed(1);
  c.username = "bruno";
  c.identity = identity_of(3);
  ASSERT_TRUE(store::save_contact(*store, c, 1));
  store::NewMessage m;
  m.peer = parsed(1);
  m.at_ms = 1'700'000'000'000;
  m.state = "ricevuto";
  m.body = std::move(body);
  m.uid = "u1";
  m.attachment = std::move(attachment);
  ASSERT_TRUE(store::store_message(*store, m, {}, 1'700'000'000'000));
}

TEST(Archivi, AnExportedBackupImportsIntoAnotherLinkedPc) {
  qv::test::TemporaryFolder uno, due, tre;
  const fs::path percorso = uno.path / "archivio.qvx";
  {
    // The block closes the first client before the second one opens, so from here on the archive
    // file is all that links the two.
    auto a = open_at(uno.path);
    link(a);
    message_from_bruno(a, "ciao");
    auto scritto = client::export_account_archive(
        a, {"backup", SecretString(kPassphrase.begin(), kPassphrase.end()), percorso});
    ASSERT_TRUE(scritto) << client::error_text(scritto.error());
    EXPECT_TRUE(fs::exists(percorso));
    // The list of the export's temporary file went with it.
    EXPECT_FALSE(fs::exists(uno.path / client::kDiarioDelleEsportazioni));
    const auto progress = events_of<client::eventi::ArchivioAvanzamento>(a);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().verso, "esportazione");
    // The last progress event has to reach its own total: an export that ended while still
    // reporting, say, 3 of 4 would fail here.
    EXPECT_EQ(progress.back().fatti, progress.back().totale);
    // The events were drained above: the outcome's own event came after them.
  }
  auto b = open_at(due.path);
  link(b);
  const SecretString passphrase(kPassphrase.begin(), kPassphrase.end());
  auto importato = client::import_archive_file(b, percorso, passphrase);
  ASSERT_TRUE(importato) << client::error_text(importato.error());
  EXPECT_EQ(importato->contatti, 1u);
  EXPECT_EQ(importato->messaggi, 1u);
  // The queue is drained whole instead of through events_of because the order matters: the outcome
  // has to be the last event, after whatever the import raised on its way.
  auto eventi = test_engine(b).events.drain();
  ASSERT_FALSE(eventi.empty());
  ASSERT_TRUE(std::holds_alternative<client::eventi::ArchivioImportato>(eventi.back()));
  EXPECT_EQ(std::get<client::eventi::ArchivioImportato>(eventi.back()).messaggi, 1u);

  // This client skips link. The same file and passphrase have just worked for b, so the missing
  // account is what the refusal comes from.
  auto unlinked = open_at(tre.path);
  auto rifiutato = client::import_archive_file(unlinked, percorso, passphrase);
  ASSERT_FALSE(rifiutato);
  EXPECT_EQ(rifiutato.error().codice(), client::Codice::non_registrato);
}

// A fresh PC of the account gets the photo the archive carries; the read marks no record
// carries are named in the summary, and only when the import brought a message.
TEST(Archivi, AChosenArchiveBringsThePhotoAndSaysItLeavesTheReadMarks) {
  qv::test::TemporaryFolder uno, due;
  const fs::path percorso = uno.path / "archivio.qvx";
  const Bytes jpeg = own_photo(7);
  {
    auto a = open_at(uno.path);
    link(a);
    protocol::Profilo profilo;
    profilo.foto_visibile_a = std::string(protocol::kVisibileAiContatti);
    // The lock is a temporary that ends with this statement. Kept in a named variable, it would
    // still be held when message_from_bruno asks for the store.
    ASSERT_TRUE(store::profilo_save(*test_engine(a).store.lock(), profilo, ByteView(jpeg), protocol::StatoMiaFoto{}));
    message_from_bruno(a, "ciao");
    auto scritto = client::export_account_archive(
        a, {"backup", SecretString(kPassphrase.begin(), kPassphrase.end()), percorso});
    ASSERT_TRUE(scritto) << client::error_text(scritto.error());
  }
  auto b = open_at(due.path);
  link(b);
  // The starting point: without it, the photo found after the import could have been there from
  // the beginning.
  ASSERT_FALSE(client::stato_foto_profilo(b)->c_e);
  const SecretString passphrase(kPassphrase.begin(), kPassphrase.end());
  auto importato = client::import_archive_file(b, percorso, passphrase);
  ASSERT_TRUE(importato) << client::error_text(importato.error());
  auto foto = client::stato_foto_profilo(b);
  ASSERT_TRUE(foto);
  EXPECT_TRUE(foto->c_e);
  EXPECT_EQ(foto->chi, "contatti");
  ASSERT_TRUE(importato->non_portato);
  EXPECT_NE(importato->non_portato->find("conferme di lettura"), std::string::npos) << *importato->non_portato;
  // Again: nothing came, so nothing was left behind.
  auto ancora = client::import_archive_file(b, percorso, passphrase);
  // The message is already in b's store, so this second import succeeds but adds none, and the
  // summary must be absent rather than empty.
  ASSERT_TRUE(ancora) << client::error_text(ancora.error());
  EXPECT_EQ(ancora->non_portato, std::nullopt);
}

// Direct delivery follows the relay setting a chosen archive brings as soon as the import ends.
TEST(Archivi, TheRelaySettingAChosenArchiveBringsIsFollowedAtOnce) {
  qv::test::TemporaryFolder uno, due;
  const fs::path percorso = uno.path / "archivio.qvx";
  {
    auto a = open_at(uno.path);
    link(a);
    ASSERT_TRUE(store::set_passa_dal_server(*test_engine(a).store.lock(), {1'700'000'000'000, true}));
    auto scritto = client::export_account_archive(
        a, {"backup", SecretString(kPassphrase.begin(), kPassphrase.end()), percorso});
    ASSERT_TRUE(scritto) << client::error_text(scritto.error());
  }
  auto b = open_at(due.path);
  link(b);
  client::set_carrier_state(test_engine(b), {true, true, true, 1});
  // False before the import and true after it, with no reopening in between. The question goes to
  // the running engine's contatti and not to the store, so a setting that was merely saved for the
  // next start would fail the test.
  ASSERT_FALSE(test_engine(b).contatti.passa_dal_server());
  auto importato = client::import_archive_file(b, percorso, SecretString(kPassphrase.begin(), kPassphrase.end()));
  ASSERT_TRUE(importato) << client::error_text(importato.error());
  EXPECT_TRUE(test_engine(b).contatti.passa_dal_server());
}

// Reads the file in binary mode, so no line ending is translated and comparisons are byte for
// byte. A file that cannot be opened reads as empty.
Bytes file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary: it is flushed and closed when the statement ends, so the next line of
// a test can already import the file. An existing file of that name is replaced.
void write_file(const fs::path& path, ByteView bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Maps each file name to its content, so one comparison catches a missing file, an extra one and a
// changed one. A media folder that does not exist counts as empty.
std::map<std::string, Bytes> media_listing(client::Client& c) {
  std::map<std::string, Bytes> out;
  const auto& cartella = *test_engine(c).media.cartella;
  if (!fs::exists(cartella)) return out;
  for (const auto& e : fs::directory_iterator(cartella)) out.emplace(e.path().filename().string(), file_bytes(e.path()));
  return out;
}

// Counts the messages of one conversation, up to the page size of 10, which is enough for the two
// at most expected here. It takes the store lock itself, so the tests call it before taking their
// own. A failed read is recorded as a test failure and counts as 0.
std::size_t messages_with(client::Client& c, int peer) {
  auto store = test_engine(c).store.lock();
  auto page = store::conversation_page(*store, parsed(peer), std::nullopt, 10, true);
  EXPECT_TRUE(page);
  return page ? page->size() : 0;
}

// A backup carries the attachment files this PC holds; the PC that imports it holds them
// byte for byte. An archive that stops short puts nothing in the store and takes again every
// file it had put in place, while the files that were already there stay.
TEST(Archivi, TheFilesComeWithTheBackupAndACutArchiveLeavesNothing) {
  qv::test::TemporaryFolder uno, due, tre, quattro;
  const fs::path percorso = uno.path / "archivio.qvx";
  auto sealed = protocol::seal_attachment(Bytes(5000, 9), "f.jpg", "image/jpeg", "f1", std::nullopt);
  ASSERT_TRUE(sealed);
  {
    auto a = open_at(uno.path);
    link(a);
    // The file must be in the media folder before the export, under the same id, f1, that the
    // attachment was sealed with. It is stored as ciphertext; the message carries the reference.
    ASSERT_TRUE(client::write_media_file_atomic(test_engine(a).media, "f1", sealed->ciphertext));
    message_from_bruno(a, "guarda", sealed->reference);
    auto scritto = client::export_account_archive(
        a, {"backup", SecretString(kPassphrase.begin(), kPassphrase.end()), percorso});
    ASSERT_TRUE(scritto) << client::error_text(scritto.error());
    EXPECT_EQ(scritto->allegati, 1u);
  }
  const SecretString passphrase(kPassphrase.begin(), kPassphrase.end());
  {
    auto b = open_at(due.path);
    link(b);
    auto importato = client::import_archive_file(b, percorso, passphrase);
    ASSERT_TRUE(importato) << client::error_text(importato.error());
    EXPECT_EQ(importato->allegati, 1u);
    EXPECT_EQ(media_listing(b), (std::map<std::string, Bytes>{{"f1", sealed->ciphertext}}));
    EXPECT_EQ(messages_with(b, 1), 1u);
    // Again: the message is there already, and so is its file.
    auto ancora = client::import_archive_file(b, percorso, passphrase);
    ASSERT_TRUE(ancora) << client::error_text(ancora.error());
    // Equal to a default-constructed summary: no contact, message or attachment may be counted a
    // second time.
    EXPECT_EQ(*ancora, client::ConteggiDellArchivio{});
    EXPECT_EQ(media_listing(b), (std::map<std::string, Bytes>{{"f1", sealed->ciphertext}}));
    EXPECT_EQ(messages_with(b, 1), 1u);
  }
  const Bytes archive = file_bytes(percorso);
  // frame_places lists the header first and the closing frame last. If that last frame had a
  // 30-byte body and started at byte 500, it would span 500 to 534 and the cut would keep the
  // first 500 bytes. The cut falls between two frames, so what is refused is the missing end and
  // not a damaged frame.
  const auto places = frame_places(archive);
  const fs::path tagliato = uno.path / "tagliato.qvx";
  // Every frame but the end: the file entered before the archive ran out.
  write_file(tagliato, ByteView(archive).first(places.back().start));
  struct Caso {
    std::string what;
    std::map<std::string, Bytes> gia;
    // A reference to one of the folders declared at the top of the test, which outlive the list.
    // Each case has its own, so files left by one cannot pass for files of the other.
    const qv::test::TemporaryFolder& cartella;
  };
  const std::vector<Caso> casi{
      {"nothing there", {}, tre},
      {"the same file and another already there", {{"f1", sealed->ciphertext}, {"altro", Bytes(3, 1)}}, quattro},
  };
  for (const auto& caso : casi) {
    auto c = open_at(caso.cartella.path);
    link(c);
    // In the second case f1 is already there with the very bytes the archive carries. Undoing the
    // import must tell files it put in place from files it found: removing by name alone would
    // delete this one.
    for (const auto& [nome, dati] : caso.gia) ASSERT_TRUE(client::write_media_file_atomic(test_engine(c).media, nome, dati));
    auto rifiutato = client::import_archive_file(c, tagliato, passphrase);
    ASSERT_FALSE(rifiutato) << caso.what;
    EXPECT_EQ(rifiutato.error().codice(), client::Codice::archivio_troncato) << caso.what;
    EXPECT_EQ(media_listing(c), caso.gia) << caso.what;
    EXPECT_EQ(messages_with(c, 1), 0u) << caso.what;
    auto store = test_engine(c).store.lock();
    // The contact is checked too, since it comes with the archive just as the message does and
    // must not outlast the refused import.
    EXPECT_EQ(*store::get_contact(*store, parsed(1)), std::nullopt) << caso.what;
  }
}

// The passphrase's key is slow to derive on purpose: the store stays free meanwhile. Were it
// taken already, the other thread would wait on it for ever.
TEST(Archivi, AnExportDerivesItsKeyBeforeItTakesTheStore) {
  qv::test::TemporaryFolder uno;
  // The derivation needs the client, but the client does not exist until open_at has returned with
  // that derivation inside it. The pointer breaks the circle: it is set right after opening,
  // before the export that runs the callback.
  client::Client* aperto = nullptr;
  bool preso_da_un_altro = false;
  auto a = open_at(uno.path, export_writer([&](std::string_view passphrase, ByteView salt) {
    // The lock is tried from another thread because this one is the thread running the export. The
    // join holds the derivation until the lock has been obtained, and also makes the plain bool
    // safe to read afterwards.
    std::thread([&] {
      auto store = test_engine(*aperto).store.lock();
      preso_da_un_altro = true;
    }).join();
    return derive_quickly(passphrase, salt);
  }));
  aperto = &a;
  link(a);
  message_from_bruno(a, "ciao");
  auto scritto = client::export_account_archive(
      a, {"backup", SecretString(kPassphrase.begin(), kPassphrase.end()), uno.path / "archivio.qvx"});
  ASSERT_TRUE(scritto) << client::error_text(scritto.error());
  EXPECT_TRUE(preso_da_un_altro);
}

// The same for an archive the user chose: its key is derived before the import takes the store.
// The derivation counts how often it found the store free; the wrong passphrase is derived too.
TEST(Archivi, AChosenArchiveDerivesItsKeyBeforeItTakesTheStore) {
  qv::test::TemporaryFolder uno, due;
  const fs::path percorso = uno.path / "archivio.qvx";
  {
    // Export and import must derive alike: the importer's callback below also ends in
    // derive_quickly, so the right passphrase with the archive's salt gives the same key on both
    // sides.
    auto a = open_at(uno.path, export_writer(derive_quickly));
    link(a);
    message_from_bruno(a, "ciao");
    ASSERT_TRUE(client::export_account_archive(
        a, {"backup", SecretString(kPassphrase.begin(), kPassphrase.end()), percorso}));
  }
  client::Client* aperto = nullptr;
  int store_libero = 0;
  auto b = open_at(due.path, export_writer(), history_import([&](std::string_view passphrase, ByteView salt) {
    std::thread([&] {
      auto store = test_engine(*aperto).store.lock();
      // A plain int is enough: each helper thread is joined before the derivation returns, so no
      // two increments overlap.
      ++store_libero;
    }).join();
    return derive_quickly(passphrase, salt);
  }));
  aperto = &b;
  link(b);
  // A wrong passphrase still yields a key, just not the right one, so this attempt reaches the
  // derivation and adds 1 to the count before it is refused. It must leave no message behind.
  auto sbagliata = client::import_archive_file(b, percorso, SecretString("non questa"));
  ASSERT_FALSE(sbagliata);
  EXPECT_EQ(messages_with(b, 1), 0u);
  auto importato = client::import_archive_file(b, percorso, SecretString(kPassphrase.begin(), kPassphrase.end()));
  ASSERT_TRUE(importato) << client::error_text(importato.error());
  EXPECT_EQ(importato->messaggi, 1u);
  // One derivation for each of the two attempts: 1 from the refused one and 1 from the good one.
  EXPECT_EQ(store_libero, 2);
}

// A history another device sent, from memory or from a file: its key too is derived before the
// import takes the store.
TEST(Archivi, AHistoryFromAnotherDeviceDerivesItsKeyBeforeItTakesTheStore) {
  qv::test::TemporaryFolder uno;
  client::Client* aperto = nullptr;
  int store_libero = 0;
  // Kept in a variable because it is used twice: handed to the client as its service, and called
  // directly below without the client's own entries.
  auto importer = history_import([&](std::string_view passphrase, ByteView salt) {
    std::thread([&] {
      auto store = test_engine(*aperto).store.lock();
      ++store_libero;
    }).join();
    return derive_quickly(passphrase, salt);
  });
  auto a = open_at(uno.path, export_writer(), importer);
  aperto = &a;
  link(a);
  const SecretBytes passphrase(kPassphrase.begin(), kPassphrase.end());
  const fs::path percorso = uno.path / "cronologia.qvx";
  struct Forma {
    std::string what;
    std::function<client::EsitoDellImporto(const Bytes&)> importa;
  };
  // Both ways in are wrapped in the same signature so that one loop checks them alike. They differ
  // in that the second writes the archive to disk first.
  const std::vector<Forma> forme{
      {"from memory",
       [&](const Bytes& archive) {
         return importer->import_from_buffer(test_engine(a).store, test_engine(a).media, archive, passphrase, kOwn, 1);
       }},
      {"from a file",
       [&](const Bytes& archive) {
         write_file(percorso, archive);
         return importer->import_from_file(test_engine(a).store, test_engine(a).media, percorso, passphrase, kOwn, 1);
       }},
  };
  int n = 0;
  for (const auto& forma : forme) {
    // The uid changes at each turn, u1 and then u2. With the same uid the second import would find
    // its message already stored and count 0 instead of 1.
    const std::string uid = fmt::format("u{}", ++n);
    auto got = forma.importa(archive_of({Frame(own_identity()), Frame(contact(1)), Frame(message(1, "ciao", uid))}));
    ASSERT_TRUE(got) << forma.what << ": " << client::error_text(got.error());
    // The result has two layers: the check above rules out an error, this one an outcome that
    // holds no summary. Both must pass before the counts are read.
    ASSERT_TRUE(*got) << forma.what;
    EXPECT_EQ((*got)->messaggi, 1u) << forma.what;
    // The counter is not reset between turns, so it must equal n: 1 after the import from memory,
    // 2 after the one from a file.
    EXPECT_EQ(store_libero, n) << forma.what;
  }
  EXPECT_EQ(messages_with(a, 1), 2u);
}

// A backup of Anna's identity restores only into a PC with no account: one that holds an account
// refuses it and keeps everything it had; an empty one opens again as the device the backup names.
TEST(Archivi, ABackupRestoresIntoAnEmptyPcOnly) {
  qv::test::TemporaryFolder uno, due;
  // The address and device differ from what link saves, so the final checks can tell the backup's
  // identity from the usual test account.
  Identity anna = own_identity(address(9));
  anna.device = "5f0c2a4e-8d1b-4c3a-9e7f-1a2b3c4d5e6f";
  // 32 bytes of value 1 written in hex, 64 characters, serving as both secrets of the identity.
  const std::string seme = to_hex(Bytes(32, 1));
  anna.signing_seed = SecretString(seme.begin(), seme.end());
  anna.dh_secret = SecretString(seme.begin(), seme.end());
  const fs::path percorso = uno.path / "anna.qvx";
  write_file(percorso, archive_of({Frame(anna), Frame(contact(1)), Frame(message(1, "ciao", "u1"))}));
  const SecretString passphrase(kPassphrase.begin(), kPassphrase.end());
  {
    auto collegato = open_at(uno.path, export_writer(), history_import(derive_quickly));
    link(collegato);
    // A dump of the store taken before the attempt and compared after it, so a refused restore
    // that changed something would show even where no other check looks. The temporary lock is
    // released at the end of the line, before the restore runs.
    const auto prima = dump_of(*test_engine(collegato).store.lock());
    const auto rifiutato = client::restore_archive_file(collegato, percorso, passphrase);
    ASSERT_FALSE(rifiutato);
    EXPECT_EQ(client::error_text(rifiutato.error()),
              "errore di backup: il ripristino si fa in una cartella senza account: questa ne ha gia uno, e resta com'e");
    EXPECT_EQ(dump_of(*test_engine(collegato).store.lock()), prima);
  }
  {
    // No link here: the restore needs a store without an account. The block then closes this
    // client, so the folder can be opened afresh below.
    auto vuoto = open_at(due.path, export_writer(), history_import(derive_quickly));
    const auto ripristinato = client::restore_archive_file(vuoto, percorso, passphrase);
    ASSERT_TRUE(ripristinato) << client::error_text(ripristinato.error());
    EXPECT_EQ(ripristinato->contatti, 1u);
    EXPECT_EQ(ripristinato->messaggi, 1u);
  }
  // A new client on the same folder, again without link: the message and identity it finds must
  // have been written to disk by the restore, not just held in memory by the client that ran it.
  auto riaperto = open_at(due.path);
  EXPECT_EQ(messages_with(riaperto, 1), 1u);
  auto store = test_engine(riaperto).store.lock();
  const auto identita = store::identity_load(*store);
  ASSERT_TRUE(identita);
  EXPECT_EQ(protocol::address_to_text(identita->address), address(9));
  // The device id has to be the backup's own and not a newly made one, since the restored PC
  // continues as that device.
  EXPECT_EQ(store::device_id_get(*store)->text(), anna.device);
}

}  // namespace
}  // namespace qv::esportazione
