#pragma once
// What the import tests share: a store on a real file, archives sealed under a key that costs
// nothing to derive, the import with that key, and the store's whole content as text so that
// a refused import can be shown to have left it as it was.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "archivio_di_prova.hpp"
#include "qv/client/allegati.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/export/importo.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"
#include "qv/store/base/store.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::esportazione::prova {

// realm:PUBLIC/aci:00000000-0000-0000-0000-0000000000NN
inline std::string address(int n) { return fmt::format("realm:PUBLIC/aci:00000000-0000-0000-0000-{:012}", n); }
inline protocol::IdentityAddress parsed(int n) { return *protocol::parse_address(address(n)); }
inline const std::string kOwn = address(0);

inline protocol::IdentityPublic identity_of(std::uint8_t fill) {
  protocol::IdentityPublic id;
  id.verifying.fill(fill);
  id.dh.fill(static_cast<std::uint8_t>(fill + 1));
  return id;
}
inline std::string identity_json(std::uint8_t fill) { return protocol::json::to_json(identity_of(fill)); }

inline Identity own_identity(std::string addr = kOwn) {
  Identity id;
  id.address = std::move(addr);
  id.username = "anna";
  return id;
}

inline Contact contact(int n, std::uint8_t fill = 7) {
  Contact c;
  c.address = address(n);
  c.username = fmt::format("utente{}", n);
  c.identity = identity_json(fill);
  return c;
}

inline Message message(int peer, std::string body, std::string uid, bool outgoing = false) {
  Message m;
  m.peer = address(peer);
  m.outgoing = outgoing;
  m.body = std::move(body);
  m.at_ms = 1'700'000'000'000;
  m.state = outgoing ? "inviato" : "ricevuto";
  m.uid = std::move(uid);
  return m;
}

// A small picture that passes the profile-photo check; another shade, another picture.
inline Bytes own_photo(std::uint8_t shade) {
  client::ImmagineRgb immagine{64, 64, Bytes(64 * 64 * 3)};
  for (std::size_t i = 0; i < immagine.pixel.size(); ++i)
    immagine.pixel[i] = static_cast<std::uint8_t>(i * shade / 3);
  return *client::encode_jpeg(immagine, 90);
}

// A door and a setting, which a device that adopts the state keeps as they are.
inline protocol::primo_contatto::StatoPrimoContatto first_contact_state(std::uint8_t fill = 0x5a) {
  using namespace protocol::primo_contatto;
  StatoPrimoContatto stato;
  Porta porta;
  porta.chiave.chiave.fill(fill);
  porta.chiave.digest = fmt::format("porta-{}", fill);
  porta.specie = SpeciePorta::Molti;
  porta.emessa_ms = 1'700'000'000'000;
  porta.usi_massimi = 5;
  stato.porte.push_back(porta);
  stato.solo_con_permesso = true;
  return stato;
}

// A sealed archive with the frames and its end frame, as the writer lays it out.
inline Bytes archive_of(const std::vector<Frame>& frames, Scopo purpose = Scopo::Backup, std::uint16_t version = 2) {
  auto writer = ExportWriter::create(purpose, version, kPassphrase, 1'700'000'000'000, derive_quickly);
  for (const auto& f : frames) EXPECT_TRUE(writer->export_write_frame(f)) << kind_name(f);
  return *std::move(*writer).finish();
}

// Every row of every table of the store, in a fixed order.
inline std::string dump_of(store::Store& store) {
  std::string out;
  sqlite3* db = store.connection().handle();
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const auto& t : tables) {
    out += "[" + t + "]\n";
    sqlite3_prepare_v2(db, ("SELECT * FROM \"" + t + "\" ORDER BY 1").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, c));
        out += to_hex(ByteView(blob, static_cast<std::size_t>(sqlite3_column_bytes(st, c)))) + "|";
      }
      out += "\n";
    }
    sqlite3_finalize(st);
  }
  return out;
}

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Key32 k;
    k.fill(3);
    auto opened = store::store_open((folder_.path / "morvane.qvdb").string(), SecretKey32(k));
    ASSERT_TRUE(opened) << opened.error().text();
    store_.emplace(std::move(*opened));
  }
  void TearDown() override { store_.reset(); }

  store::Store& s() { return *store_; }

  std::expected<RiepilogoImport, client::ClientError> import(
      ByteView archive, ImportScope::Kind scope = ImportScope::Kind::SiblingHistory,
      std::optional<std::string_view> passphrase = kPassphrase, BersaglioAllegati* allegati = nullptr) {
    RichiestaDiImporto r;
    r.passphrase = passphrase;
    r.scope = {scope, kOwn};
    r.now_ms = 1'700'000'500'000;
    r.allegati = allegati;
    r.derive = derive_quickly;
    return import_artefact_from_bytes(s(), archive, r);
  }

  RiepilogoImport must_import(ByteView archive, ImportScope::Kind scope = ImportScope::Kind::SiblingHistory) {
    auto got = import(archive, scope);
    EXPECT_TRUE(got) << client::error_text(got.error());
    return got.value_or(RiepilogoImport{});
  }

  // Every row of every table, in a fixed order.
  std::string dump() { return dump_of(s()); }

  qv::test::TemporaryFolder folder_;
  std::optional<store::Store> store_;
};

}  // namespace qv::esportazione::prova
