// Every artefact the writer makes, opened by an independent reader written from the rules
// with Debian's cbor2, argon2 and nacl.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/export/cbor.hpp"
#include "qv/export/contenitore.hpp"
#include "qv/export/deposito.hpp"
#include "oracolo_di_prova.hpp"
#include "qv/export/scrittore.hpp"

namespace qv::esportazione {
namespace {

// Seals every artefact here and reaches the reader through a shell command, where run_oracle puts
// it in single quotes: it may hold spaces but no single quote.
constexpr std::string_view kPassphraseDellOracolo = "passphrase per l oracolo";

std::string hex_of(std::uint8_t fill, std::size_t n) { return to_hex(Bytes(n, fill)); }

// No picture, but the markers a JPEG begins and ends with, which the oracle looks for.
const Bytes kFoto{0xff, 0xd8, 0xff, 0xdb, 0, 0, 0, 0, 0xff, 0xd9};

// The order of these frames is the order of names the reader prints, which the test below spells
// out, so a frame added or moved here changes the expected lines too. With keys there are twelve
// frames, from the full identity to the closed attachment; without them eight, led by the public
// identity.
std::vector<Frame> history(bool with_keys) {
  std::vector<Frame> out;
  const std::string me = "realm.test/aci:11111111-2222-3333-4444-555555555555";
  const std::string peer = "realm.test/aci:66666666-7777-8888-9999-000000000000";
  if (with_keys) {
    out.push_back(Frame(Identity{me, "anna", "0b9c5f0e-0000-4000-8000-000000000001", to_hex_secret(Bytes(32, 1)),
                                 to_hex_secret(Bytes(32, 2)), to_hex_secret(Bytes(32, 3)), hex_of(4, 32),
                                 to_hex_secret(Bytes(64, 5)), to_hex(kFoto), "contatti", "Anna",
                                 to_hex_secret(Bytes(32, 6)), "{\"porte\":[]}",
                                 "{\"accesa\":true,\"generazione\":3}"}));
  } else {
    out.push_back(Frame(PublicIdentity{me, "anna"}));
  }
  Contact contact{peer, "bruno", "{\"verifying\":\"" + hex_of(7, 32) + "\",\"dh\":\"" + hex_of(8, 32) + "\"}"};
  contact.pinned = true;
  contact.scomparsa = 3600;
  contact.ricevuto = true;
  contact.chiamate = false;
  contact.recisa_dal_ms = 9;
  contact.discrezione = "{\"nascosta\":false}";
  out.push_back(Frame(contact));
  out.push_back(Frame(Message{peer, true, "ciao Bruno", 1000, "consegnato", {}, "u-1"}));
  Message edited{peer, false, "modificato", 1001, "ricevuto", {peer}, "u-2"};
  edited.edited = true;
  edited.reply_to = "u-1";
  edited.speciale = "{\"kind\":\"posizione\",\"lat\":1.5,\"lon\":2}";
  out.push_back(Frame(edited));
  // A system message has neither text nor id of its own; what happened travels as JSON in sistema.
  Message system{peer, false, "", 1002, "ricevuto", {}, ""};
  system.sistema = "{\"kind\":\"nome_cambiato\",\"da\":\"Bru\",\"a\":\"Bruno\"}";
  out.push_back(Frame(system));
  // The fifth value is filled only with keys, so the same group can also go into artefacts that
  // admit no private material.
  Group group{"g-1", "Gita", 4, "[{\"address\":\"" + me + "\"}]", with_keys ? "{\"id\":\"g-1\"}" : "", {}, 0};
  out.push_back(Frame(group));
  GroupMessage poll{"g-1", false, peer, "Dove andiamo?", 2000, {}, {}, "gu-1", {},
                    "{\"domanda\":\"Dove?\",\"opzioni\":[\"mare\",\"monti\"],\"multipla\":false}",
                    "[[\"" + peer + "\",[1]]]"};
  poll.forwarded = true;
  out.push_back(Frame(poll));
  out.push_back(Frame(KtCheckpoint{42, hex_of(9, 32)}));
  // Attachments go only with keys. The test pairs this flag with version 2, because a version 1
  // writer refuses media frames.
  if (with_keys) {
    Message photo{peer, true, "", 3000, "inviato", {}, "u-3"};
    photo.allegato = "{\"id\":\"a-1\",\"size\":5}";
    out.push_back(Frame(photo));
    const Bytes blob{1, 2, 3, 4, 5};
    // The five bytes travel in two pieces, each with its offset: three bytes at 0, then two at 3.
    out.push_back(Frame(Media{"a-1", 0, Bytes(blob.begin(), blob.begin() + 3)}));
    out.push_back(Frame(Media{"a-1", 3, Bytes(blob.begin() + 3, blob.end())}));
    // Closes the file with its whole length, 5, and the SHA-256 of all the bytes joined, not of
    // the last piece.
    out.push_back(Frame(MediaChiuso{"a-1", 5, to_hex(crypto::sha256(blob))}));
  }
  return out;
}

TEST(Oracolo, OpensEveryArtefact) {
  // The random UUID keeps runs that share the temporary directory apart.
  const auto folder = std::filesystem::temp_directory_path() / ("qv-oracolo-" + Uuid::random().text());
  std::filesystem::create_directories(folder);
  struct Artefatto {
    std::string name;
    Scopo purpose;
    bool sealed;
  };
  const Artefatto artefatti[] = {
      {"backup", Scopo::Backup, true},
      {"trasferimento", Scopo::DeviceTransfer, true},
      {"portabilita-chiaro", Scopo::GdprPortability, false},
      {"portabilita-cifrato", Scopo::GdprPortability, true},
      {"conformita-chiaro", Scopo::Compliance, false},
      {"conformita-cifrato", Scopo::Compliance, true},
  };
  std::string args;
  for (const auto& a : artefatti) {
    // One flag picks both the version and the history, which must agree: private material goes
    // with version 2 and the long history, the rest with version 1 and the short one.
    const bool keys = admits_private_material(a.purpose);
    // No derivation is passed, where the other writer tests pass derive_quickly: the outside
    // reader has to reach the same key from the passphrase and the salt in the header.
    auto writer = a.sealed ? ExportWriter::create(a.purpose, keys ? 2 : 1, kPassphraseDellOracolo, 1'700'000'000'000)
                           : ExportWriter::create_clear(a.purpose, 1, 1'700'000'000'000);
    ASSERT_TRUE(writer) << a.name;
    const auto path = folder / (a.name + ".qvx");
    ASSERT_TRUE(writer->to_file(path));
    for (const auto& f : history(keys)) ASSERT_TRUE(writer->export_write_frame(f)) << a.name << " " << kind_name(f);
    ASSERT_TRUE(std::move(*writer).finish()) << a.name;
    // Each argument brings its own leading space, since run_oracle joins them directly to the
    // quoted passphrase.
    args += " " + path.string() + ":" + std::string(purpose_name(a.purpose)) + ":" + (a.sealed ? "1" : "0");
  }
  // The identity deposit of a re-entry, as the devices area hands it to the writer.
  {
    // The salt is used twice, as hex in the header and raw in derive_frame_key. Both must be the
    // same 32 bytes, or a reader starting from the header gets another key.
    Key32 salt{};
    salt.fill(0x5a);
    const client::IntestazioneArtefatto header{1, "backup", 1'700'000'000'000, to_hex(salt),
                                               archive_note(Scopo::Backup, true)};
    const client::FrameIdentita identity{"realm.test/aci:11111111-2222-3333-4444-555555555555",
                                         "anna",
                                         "0b9c5f0e-0000-4000-8000-000000000001",
                                         to_hex_secret(Bytes(32, 1)),
                                         to_hex_secret(Bytes(32, 2)),
                                         {},
                                         to_hex_secret(Bytes(32, 3))};
    auto key = derive_frame_key(kPassphraseDellOracolo, salt);
    ASSERT_TRUE(key);
    auto deposit = export_writer()->write_identity_artefact(header, *key, identity);
    ASSERT_TRUE(deposit) << deposit.error();
    // One identity frame of seven entries at counter 0, the end frame at counter 1.
    ByteReader reader(*deposit);
    (void)reader.take(kMagia.size());
    // The first frame after the magic is the header, read and dropped. It takes no counter, which
    // is why the identity behind it opens with 0.
    ASSERT_TRUE(export_read_frame(reader));
    auto first = export_read_frame(reader);
    ASSERT_TRUE(first && *first);
    auto opened = open_frame(*key, 0, **first);
    ASSERT_TRUE(opened);
    // Only the opening of the CBOR is built: a map of one entry, the key "identity", then the head
    // of a map of seven. The comparison covers just these bytes and leaves the values after them
    // alone.
    const Bytes entries = cbor::Scrittore().map(1).text("identity").map(7).finish();
    EXPECT_TRUE(std::equal(entries.begin(), entries.end(), opened->begin()));
    const auto path = folder / "deposito.qvx";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(deposit->data()), deposit->size());
    args += " " + path.string() + ":backup:1";
  }
  // The status comes from pclose, so 0 means the reader ran and ended with success. Its error
  // stream is in the output too, and a failed check prints it.
  const auto [status, output] = prova::run_oracle(kPassphraseDellOracolo, args);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("backup v2 identity contact message message message group group_message kt_checkpoint "
                        "message media media media_chiuso OK"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("backup v1 identity OK"), std::string::npos) << output;
  // The photo and who sees it in the backup and the transfer; nothing of the profile in the deposit.
  const std::string profilo = fmt::format("profilo foto={} chi=contatti porte=-\n", to_hex(crypto::sha256(kFoto)));
  std::size_t seen = 0;
  // Counts every occurrence, resuming one character after each match. Two are expected because
  // only the backup and the transfer carry the full identity with the photo.
  for (auto at = output.find(profilo); at != std::string::npos; at = output.find(profilo, at + 1)) ++seen;
  EXPECT_EQ(seen, 2u) << output;
  // The line break in the searched text ties the empty profile to the deposit, the one backup here
  // of version 1.
  EXPECT_NE(output.find("profilo foto=- chi=- porte=-\nbackup v1 identity OK"), std::string::npos) << output;
  EXPECT_NE(output.find("compliance v1 public_identity contact message message message group group_message "
                        "kt_checkpoint OK"),
            std::string::npos)
      << output;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv::esportazione
