/*
 * Exports an account held in a store and checks what reaches the archive for each purpose, then
 * what another store of the same account gets back. The fixture fills a store; exported writes an
 * archive, leaves its bytes in a member and returns the frames read back; imported_into loads
 * those same bytes into a new store, so it needs an earlier call of exported. One contact is kept
 * out of backups, so the expected lists show one contact and one message although two of each are
 * stored. One test hands its archives to a separate reader.
 */
#include "qv/export/esportazione.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "importo/importo_di_prova.hpp"
#include "oracolo_di_prova.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;

// A key of one repeated byte, so a test can name a key by its number: 1 and 2 are the identity's
// seeds, 5 and 6 the account's, 9 the key of the second store.
SecretKey32 filled(std::uint8_t b) {
  Key32 k;
  k.fill(b);
  return SecretKey32(k);
}

// A store with this account, its photo and a door, two contacts (one kept out of backups), a
// message of each with an attachment whose file this device holds, and a group with a voted
// message.
class ExportTest : public ImportTest {
 protected:
  // The base class comes first: the folder and the store used here are its own. A fatal failure in
  // seed still counts as one of SetUp, and then the test body does not run.
  void SetUp() override {
    ImportTest::SetUp();
    media = client::media_store_new(folder_.path / "media");
    seed(s());
  }

  void seed(store::Store& st) {
    ASSERT_TRUE(store::identity_save(st, parsed(0), "anna", filled(1), filled(2)));
    for (int n : {1, 2}) {
      protocol::Contact c;
      c.address = parsed(n);
      c.username = "utente" + std::to_string(n);
      c.identity = identity_of(static_cast<std::uint8_t>(n));
      ASSERT_TRUE(store::save_contact(st, c, 1));
    }
    protocol::Discrezione fuori;
    fuori.senza_backup = true;
    ASSERT_TRUE(store::discrezione_set(st, parsed(2), fuori));
    auto sealed = protocol::seal_attachment(Bytes(3000, 5), "f.jpg", "image/jpeg", "f1", std::nullopt);
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(client::write_media_file_atomic(media, "f1", sealed->ciphertext));
    cifrato = sealed->ciphertext;
    // Both messages point at the one sealed file f1; the id in the reference is also the name
    // under which the file was written above.
    for (int n : {1, 2}) {
      store::NewMessage m;
      m.peer = parsed(n);
      m.at_ms = 1'700'000'000'000;
      m.state = "ricevuto";
      m.body = "guarda";
      m.uid = "m" + std::to_string(n);
      m.attachment = sealed->reference;
      ASSERT_TRUE(store::store_message(st, m, {}, 1'700'000'000'000));
    }
    protocol::GroupInfo g;
    g.id = "g1";
    g.name = "amici";
    const Bytes text = protocol::serialize_group_info(g);
    ASSERT_TRUE(store::group_put(st, "g1", text, 1));
    store::NewGroupMessage gm;
    gm.group_id = "g1";
    gm.sender = address(1);
    gm.body = "votate";
    gm.uid = "v1";
    gm.state = "ricevuto";
    gm.at_ms = 1'700'000'000'000;
    ASSERT_TRUE(store::group_message_insert(st, gm, std::nullopt, false, false, 1'700'000'000'000));
    const Bytes scelta{1};
    ASSERT_TRUE(store::group_vote_put(st, "g1", "v1", address(1), scelta, 1));
    protocol::Profilo profilo;
    profilo.foto_visibile_a = "nessuno";
    ASSERT_TRUE(store::profilo_save(st, profilo, ByteView(own_photo(7)), protocol::StatoMiaFoto{}));
    ASSERT_TRUE(client::save_primo_contatto(st, first_contact_state()));
  }

  // Another store of the account at `path`, with what importing the last archive into it as
  // `kind` gave.
  struct Importato {
    // The store is held open next to the summary so that a test can look into it; it closes when
    // the result goes out of scope.
    store::Result<store::Store> store;
    std::expected<RiepilogoImport, client::ClientError> riepilogo;
  };
  // Runs on the member archive, so exported has to come before. The new store gets the same
  // address and seeds as the first, because a transfer archive brings no seeds and the import is
  // for this account. A failed open is recorded and returns early, as there is no store to import
  // into.
  Importato imported_into(const std::filesystem::path& path, ImportScope::Kind kind) {
    Importato fatto{store::store_open(path.string(), filled(9)), {}};
    EXPECT_TRUE(fatto.store);
    if (!fatto.store) return fatto;
    EXPECT_TRUE(store::identity_save(*fatto.store, parsed(0), "anna", filled(1), filled(2)));
    RichiestaDiImporto r;
    r.passphrase = kPassphrase;
    r.scope = {kind, kOwn};
    r.derive = derive_quickly;
    fatto.riepilogo = import_artefact_from_bytes(*fatto.store, archive, r);
    EXPECT_TRUE(fatto.riepilogo) << client::error_text(fatto.riepilogo.error());
    return fatto;
  }

  // Writes, finishes and reads back one archive. When sealed, purposes that admit private material
  // get version 2, which can hold media; the others get version 1, as does a clear archive. On a
  // failed read the failure is recorded and an empty list comes back.
  std::vector<Frame> exported(Scopo purpose, bool sealed_archive, std::vector<std::uint64_t>* progress = nullptr) {
    auto writer = sealed_archive ? ExportWriter::create(purpose, admits_private_material(purpose) ? 2 : 1, kPassphrase,
                                                        1, derive_quickly)
                                 : ExportWriter::create_clear(purpose, 1, 1);
    EXPECT_TRUE(writer);
    auto done = export_account(s(), media, *writer, [&](std::uint64_t fatti, std::uint64_t totale) {
      if (progress) progress->push_back(fatti);
      EXPECT_LE(fatti, totale);
    });
    EXPECT_TRUE(done) << client::error_text(done.error());
    archive = *std::move(*writer).finish();
    // The passphrase goes along only for a sealed archive, since the reader refuses one it has no
    // use for.
    auto frames = read_all(archive, sealed_archive ? std::optional(kPassphrase) : std::nullopt);
    EXPECT_TRUE(frames) << frames.error().text();
    return frames.value_or(std::vector<Frame>{});
  }

  client::MediaStore media;
  Bytes cifrato;
  Bytes archive;
};

// Whether the bytes appear anywhere in the store's files, its journal included.
bool in_the_clear(const std::filesystem::path& db, ByteView bytes) {
  // The -wal file sits beside the database under the same name. If it does not exist the stream
  // reads as empty, and nothing is found in it.
  for (const auto& file : {db, std::filesystem::path(db.string() + "-wal")}) {
    std::ifstream in(file, std::ios::binary);
    const std::string content(std::istreambuf_iterator<char>(in), {});
    // The file is read as char, which may be signed: a byte 0xFF would be -1 there and never equal
    // 255, so it is cast before the comparison.
    if (std::search(content.begin(), content.end(), bytes.begin(), bytes.end(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }) != content.end())
      return true;
  }
  return false;
}

std::vector<std::string> kinds(const std::vector<Frame>& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames) out.emplace_back(kind_name(f));
  return out;
}

// A backup carries what makes a folder this device again, sealed with every frame: its seeds, the
// access key, the account key and its private part. A transfer to another device carries none.
TEST_F(ExportTest, ABackupCarriesTheHistoryWholeAndTheKeysSealed) {
  Key32 accesso;
  accesso.fill(0x33);
  ASSERT_TRUE(store::access_key_put(s(), accesso));
  // The account has its own pair of seeds, 5 and 6, apart from the identity's 1 and 2, so a mix-up
  // between the two would show in the frame.
  const auto account = protocol::identity_keys_from_seeds(filled(5).expose(), filled(6).expose());
  ASSERT_TRUE(account);
  ASSERT_TRUE(store::chiave_account_init(s(), account->verifying));
  ASSERT_TRUE(store::store_account_private_key(s(), *account));
  std::vector<std::uint64_t> progress;
  const auto frames = exported(Scopo::Backup, true, &progress);
  // The order counts too: an attachment follows the message that carries it, its bytes first and
  // then the closing frame with their size.
  EXPECT_EQ(kinds(frames), (std::vector<std::string>{"identity", "contact", "message", "media", "media_chiuso",
                                                     "group", "group_message"}));
  const auto& id = std::get<Identity>(frames[0]);
  EXPECT_EQ(id.address, kOwn);
  const auto hex_of = [](const SecretString& t) { return std::string(t.data(), t.size()); };
  EXPECT_EQ(hex_of(id.signing_seed), to_hex(filled(1).expose()));
  EXPECT_EQ(hex_of(id.dh_secret), to_hex(filled(2).expose()));
  EXPECT_EQ(hex_of(id.access_key), to_hex(accesso));
  EXPECT_EQ(id.chiave_account, to_hex(account->verifying));
  ASSERT_TRUE(id.chiave_account_privata);
  // The private part is both seeds end to end in hex, 64 digits each, 128 in all.
  EXPECT_EQ(hex_of(*id.chiave_account_privata), to_hex(filled(5).expose()) + to_hex(filled(6).expose()));
  // Searched for in both forms: the hex text is what the frame holds before sealing, the raw bytes
  // are what the store was given. Neither may be seen in the finished archive.
  for (const auto& key : {filled(1).expose(), filled(2).expose(), filled(5).expose(), filled(6).expose()}) {
    const std::string text = to_hex(key);
    EXPECT_EQ(std::search(archive.begin(), archive.end(), text.begin(), text.end()), archive.end());
    EXPECT_EQ(std::search(archive.begin(), archive.end(), key.begin(), key.end()), archive.end());
  }
  EXPECT_EQ(std::get<Contact>(frames[1]).address, address(1));
  EXPECT_EQ(std::get<Media>(frames[3]).dati, cifrato);
  EXPECT_EQ(std::get<MediaChiuso>(frames[4]).taglia, cifrato.size());
  EXPECT_EQ(std::get<GroupMessage>(frames[6]).voti, fmt::format(R"([["{}",[1]]])", address(1)));
  EXPECT_FALSE(std::get<Group>(frames[5]).locali.empty());
  // Four steps for seven frames, so progress does not go up once per frame.
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{1, 2, 3, 4}));

  // The store still holds all the keys at this point; it is the purpose that keeps them out, the
  // public account key included.
  const auto transfer = exported(Scopo::DeviceTransfer, true);
  ASSERT_FALSE(transfer.empty());
  const auto& sibling = std::get<Identity>(transfer[0]);
  EXPECT_TRUE(sibling.signing_seed.empty());
  EXPECT_TRUE(sibling.dh_secret.empty());
  EXPECT_TRUE(sibling.access_key.empty());
  EXPECT_EQ(sibling.chiave_account, std::nullopt);
  EXPECT_EQ(sibling.chiave_account_privata, std::nullopt);
}

// An attachment whose sealed file has a link in its place stays out of a backup, once for all the
// messages that carry it, and the summary says so; one this device does not hold stays out without
// a word.
TEST_F(ExportTest, AnAttachmentWhoseFileIsALinkStaysOutAndTheSummarySaysSo) {
  const auto file = *client::media_path(media, "f1");
  const auto copia = folder_.path / "copia-fuori";
  // The copy is whole and correct, so its content cannot be the reason for leaving it out; the
  // link is.
  std::ofstream(copia, std::ios::binary).write(reinterpret_cast<const char*>(cifrato.data()),
                                               static_cast<std::streamsize>(cifrato.size()));
  const std::optional<std::string> detto = "allegati lasciati fuori, con un collegamento al posto del loro file sigillato: 1";
  struct Caso {
    std::string_view nome;
    std::optional<std::filesystem::path> collegamento;
    std::optional<std::string> detto;
  };
  // A check that follows links would see the second and third case alike, as nothing there; they
  // have to differ, because only the link is reported.
  for (const auto& caso : {Caso{"a link to a whole copy", copia, detto},
                           Caso{"a link to nothing", folder_.path / "non-c-e", detto},
                           Caso{"no file", std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(caso.nome);
    std::filesystem::remove(file);
    if (caso.collegamento) std::filesystem::create_symlink(*caso.collegamento, file);
    auto writer = ExportWriter::create(Scopo::Backup, 2, kPassphrase, 1, derive_quickly);
    ASSERT_TRUE(writer);
    auto done = export_account(s(), media, *writer);
    ASSERT_TRUE(done) << client::error_text(done.error());
    EXPECT_EQ(done->allegati, 0u);
    EXPECT_EQ(done->non_portato, caso.detto);
  }
}

TEST_F(ExportTest, PortabilityAndComplianceCarryEveryTextAndNoKey) {
  for (Scopo purpose : {Scopo::GdprPortability, Scopo::Compliance}) {
    for (bool sealed_archive : {false, true}) {
      const auto frames = exported(purpose, sealed_archive);
      // A public identity takes the place of the private one and there are no media frames, which
      // version 1 could not hold. Sealing changes none of this: both forms give the same list.
      EXPECT_EQ(kinds(frames), (std::vector<std::string>{"public_identity", "contact", "message", "group",
                                                         "group_message"}));
      const auto& m = std::get<Message>(frames[2]);
      EXPECT_EQ(m.body, "guarda");
      EXPECT_EQ(m.allegato, std::nullopt);
      EXPECT_TRUE(std::get<Group>(frames[3]).locali.empty());
      for (const auto& f : frames) EXPECT_FALSE(holds_private_material(f)) << kind_name(f);
    }
  }
}

// What the store export writes, in every purpose and form, opened by the independent reader.
TEST_F(ExportTest, TheIndependentReaderOpensEveryPurposeTheStoreExportWrites) {
  struct Caso {
    Scopo purpose;
    bool sealed;
    std::string kinds;
  };
  const std::string clear_kinds = "public_identity contact message group group_message";
  const std::vector<Caso> casi{
      {Scopo::Backup, true, "v2 identity contact message media media_chiuso group group_message"},
      {Scopo::DeviceTransfer, true, "v2 identity contact message media media_chiuso group group_message"},
      {Scopo::GdprPortability, false, "v1 " + clear_kinds},
      {Scopo::GdprPortability, true, "v1 " + clear_kinds},
      {Scopo::Compliance, false, "v1 " + clear_kinds},
      {Scopo::Compliance, true, "v1 " + clear_kinds},
  };
  std::string args;
  for (std::size_t i = 0; i < casi.size(); ++i) {
    const auto& c = casi[i];
    // No quick derivation here: the writer uses its default one, which the separate reader has to
    // reach from the passphrase on its own.
    auto writer = c.sealed ? ExportWriter::create(c.purpose, admits_private_material(c.purpose) ? 2 : 1, kPassphrase, 1)
                           : ExportWriter::create_clear(c.purpose, 1, 1);
    ASSERT_TRUE(writer);
    const auto path = folder_.path / fmt::format("archivio-{}.qvx", i);
    ASSERT_TRUE(writer->to_file(path));
    auto done = export_account(s(), media, *writer);
    ASSERT_TRUE(done) << client::error_text(done.error());
    ASSERT_TRUE(std::move(*writer).finish());
    args += fmt::format(" {}:{}:{}", path.string(), purpose_name(c.purpose), c.sealed ? 1 : 0);
  }
  const auto [status, output] = prova::run_oracle(kPassphrase, args);
  EXPECT_EQ(status, 0) << output;
  for (const auto& c : casi) {
    EXPECT_NE(output.find(fmt::format("{} {} OK", purpose_name(c.purpose), c.kinds)), std::string::npos)
        << c.kinds << "\n" << output;
  }
  // The two archives that carry the identity show the photo, who sees it and the door.
  crypto::Sha256 impronta;
  impronta.update(own_photo(7));
  const std::string profilo = fmt::format("profilo foto={} chi=nessuno porte=porta-90\n", to_hex(impronta.finish()));
  std::size_t seen = 0;
  for (auto at = output.find(profilo); at != std::string::npos; at = output.find(profilo, at + 1)) ++seen;
  // One from the backup and one from the transfer, which leaves the keys out but keeps the photo.
  EXPECT_EQ(seen, 2u) << output;
}

TEST_F(ExportTest, AnExportedBackupImportsIntoAnotherStoreOfTheAccount) {
  exported(Scopo::DeviceTransfer, true);
  auto [other, got] = imported_into(folder_.path / "altro.qvdb", ImportScope::Kind::SiblingHistory);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (RiepilogoImport{.contatti = 1, .messaggi = 1, .gruppi = 1, .messaggi_di_gruppo = 1}));
  auto page = store::conversation_page(*other, parsed(1), std::nullopt, 10, true);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ((*page)[0].message.body, "guarda");
  EXPECT_EQ((*page)[0].message.attachment->id, "f1");
  EXPECT_EQ(*store::get_contact(*other, parsed(2)), std::nullopt);
  auto votes = store::group_votes_list(*other, "g1", "v1");
  ASSERT_TRUE(votes);
  EXPECT_EQ(votes->size(), 1u);
}

// A contact's name filling the display form leaves saying whether it was cut, and comes back so: by
// the name alone, a whole name of that length would read as cut.
TEST_F(ExportTest, AContactsNameLeavesAndComesBackSayingWhetherItWasCut) {
  const std::string quaranta = "Bruno Bianchi della Valle di Sopra e Sot";
  // The name has to be exactly as long as the display form; at another length the two rounds would
  // not test the doubtful case.
  ASSERT_EQ(quaranta.size(), regole::kDisplayFormChars);
  for (const bool tagliato : {true, false}) {
    auto c = store::get_contact(s(), parsed(1)).value().value();
    c.nome_mostrato = quaranta;
    c.nome_tagliato = tagliato;
    ASSERT_TRUE(store::put_contact(s(), c, 1));
    const auto frames = exported(Scopo::Backup, true);
    const auto frame = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return std::holds_alternative<Contact>(f); });
    ASSERT_NE(frame, frames.end());
    EXPECT_EQ(std::get<Contact>(*frame).nome_tagliato, tagliato);
    // Each round imports into a store of its own, so the contact from the first round cannot
    // answer for the second.
    auto [other, got] = imported_into(folder_.path / fmt::format("altro-{}.qvdb", tagliato),
                                      ImportScope::Kind::MergeWithProfile);
    ASSERT_TRUE(got);
    auto back = store::get_contact(*other, parsed(1)).value().value();
    EXPECT_EQ(back.nome_mostrato, quaranta);
    // The name is the same in both rounds, so the answer can come only from the flag that
    // travelled with it.
    EXPECT_EQ(store::contact_name_cut(back), tagliato);
  }
}

// The own photo with who sees it and the first-contact state leave with a backup and come back
// with a chosen import; what the store does not hold stays out of the archive.
TEST_F(ExportTest, TheOwnPhotoAndFirstContactStateComeBackWithAChosenBackup) {
  struct Caso {
    std::string what;
    bool foto;
    std::optional<std::string> chi;
    bool stato;
  };
  const std::vector<Caso> casi{
      {"photo for the contacts and doors", true, "contatti", true},
      {"photo for nobody, no first-contact record", true, "nessuno", false},
      {"no photo, doors", false, std::nullopt, true},
      {"neither", false, std::nullopt, false},
  };
  const Bytes jpeg = own_photo(7);
  const auto stato = first_contact_state();
  for (std::size_t i = 0; i < casi.size(); ++i) {
    const auto& c = casi[i];
    SCOPED_TRACE(c.what);
    protocol::Profilo profilo;
    profilo.foto_visibile_a = c.chi;
    // Saving without a photo removes the one that was there, and the record of first contact is
    // likewise deleted below; otherwise a round would start with what seed or the round before
    // left.
    ASSERT_TRUE(store::profilo_save(s(), profilo, c.foto ? std::optional<ByteView>(jpeg) : std::nullopt,
                                    protocol::StatoMiaFoto{}));
    if (c.stato) ASSERT_TRUE(client::save_primo_contatto(s(), stato));
    else ASSERT_TRUE(store::meta_delete(s(), "primo-contatto"));

    const auto frames = exported(Scopo::Backup, true);
    ASSERT_FALSE(frames.empty());
    const auto& id = std::get<Identity>(frames[0]);
    // Photo and state travel as text in the identity frame, one as hex and the other as JSON; what
    // the store lacks is an absent field.
    EXPECT_EQ(id.mia_foto, c.foto ? std::optional(to_hex(jpeg)) : std::nullopt);
    EXPECT_EQ(id.mia_foto_chi, c.foto ? c.chi : std::nullopt);
    EXPECT_EQ(id.primo_contatto, c.stato ? std::optional(protocol::json::to_json(stato)) : std::nullopt);

    const auto path = folder_.path / fmt::format("ripristino-{}.qvdb", i);
    {
      // The store lives in these bindings, and the end of the block closes it before its file is
      // searched below.
      auto [other, got] = imported_into(path, ImportScope::Kind::MergeWithProfile);
      ASSERT_TRUE(got);
      auto restored = store::meta_get(*other, client::kMiaFotoJpeg);
      ASSERT_TRUE(restored);
      ASSERT_EQ(restored->has_value(), c.foto);
      if (c.foto) {
        EXPECT_EQ(Bytes((*restored)->begin(), (*restored)->end()), jpeg);
      }
      EXPECT_EQ(store::load_profilo(*other)->foto_visibile_a, c.foto ? c.chi : std::nullopt);
      EXPECT_EQ(*client::load_primo_contatto(*other),
                c.stato ? stato : protocol::primo_contatto::StatoPrimoContatto{});
    }
    // Closed, the store holds the picture only sealed.
    EXPECT_FALSE(in_the_clear(path, ByteView(jpeg).subspan(jpeg.size() / 2, 32)));
  }
}

}  // namespace
}  // namespace qv::esportazione
