#include "qv/export/esportazione.hpp"

#include <gtest/gtest.h>

#include "importo/importo_di_prova.hpp"
#include "oracolo_di_prova.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/store/account/identita.hpp"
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

SecretKey32 filled(std::uint8_t b) {
  Key32 k;
  k.fill(b);
  return SecretKey32(k);
}

// A store with this account, two contacts (one kept out of backups), a message of each with
// an attachment whose file this device holds, and a group with a voted message.
class ExportTest : public ImportTest {
 protected:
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
  }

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
    auto frames = read_all(archive, sealed_archive ? std::optional(kPassphrase) : std::nullopt);
    EXPECT_TRUE(frames) << frames.error().text();
    return frames.value_or(std::vector<Frame>{});
  }

  client::MediaStore media;
  Bytes cifrato;
  Bytes archive;
};

std::vector<std::string> kinds(const std::vector<Frame>& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames) out.emplace_back(kind_name(f));
  return out;
}

TEST_F(ExportTest, ABackupCarriesTheHistoryWholeAndNoKey) {
  std::vector<std::uint64_t> progress;
  const auto frames = exported(Scopo::Backup, true, &progress);
  EXPECT_EQ(kinds(frames), (std::vector<std::string>{"identity", "contact", "message", "media", "media_chiuso",
                                                     "group", "group_message"}));
  const auto& id = std::get<Identity>(frames[0]);
  EXPECT_EQ(id.address, kOwn);
  EXPECT_TRUE(id.signing_seed.empty());
  EXPECT_TRUE(id.dh_secret.empty());
  EXPECT_TRUE(id.access_key.empty());
  EXPECT_EQ(std::get<Contact>(frames[1]).address, address(1));
  EXPECT_EQ(std::get<Media>(frames[3]).dati, cifrato);
  EXPECT_EQ(std::get<MediaChiuso>(frames[4]).taglia, cifrato.size());
  EXPECT_EQ(std::get<GroupMessage>(frames[6]).voti, fmt::format(R"([["{}",[1]]])", address(1)));
  EXPECT_FALSE(std::get<Group>(frames[5]).locali.empty());
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

TEST_F(ExportTest, PortabilityAndComplianceCarryEveryTextAndNoKey) {
  for (Scopo purpose : {Scopo::GdprPortability, Scopo::Compliance}) {
    for (bool sealed_archive : {false, true}) {
      const auto frames = exported(purpose, sealed_archive);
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
}

TEST_F(ExportTest, AnExportedBackupImportsIntoAnotherStoreOfTheAccount) {
  exported(Scopo::DeviceTransfer, true);
  Key32 k;
  k.fill(9);
  auto other = store::store_open((folder_.path / "altro.qvdb").string(), SecretKey32(k));
  ASSERT_TRUE(other);
  ASSERT_TRUE(store::identity_save(*other, parsed(0), "anna", filled(1), filled(2)));
  RichiestaDiImporto r;
  r.passphrase = kPassphrase;
  r.scope = {ImportScope::Kind::SiblingHistory, kOwn};
  r.derive = derive_quickly;
  auto got = import_artefact_from_bytes(*other, archive, r);
  ASSERT_TRUE(got) << client::error_text(got.error());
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

}  // namespace
}  // namespace qv::esportazione
