// The archive import over frames from outside: the input's first byte chooses the scope and
// whether the archive is read from memory or from a file, and the rest is the archive's body in
// clear, each frame behind its 4-byte length. The harness seals each frame under one fixed key,
// with its counter, behind the writer's own magic and header, so that what the fuzzer changes
// opens and reaches the frame reader and the import's records; bytes after the last whole frame
// follow as they are. Each input is taken whole or not at all, into one store.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qv/crypto/cursor.hpp"
#include "qv/export/importo.hpp"
#include "qv/export/scrittore.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"
#include "seeds.hpp"

namespace {

using namespace qv::esportazione;

constexpr std::string_view kOwn = "realm:PUBLIC/aci:00000000-0000-0000-0000-000000000000";
constexpr std::string_view kPeer = "realm:PUBLIC/aci:00000000-0000-0000-0000-000000000001";
constexpr std::array<ImportScope::Kind, 4> kScopi = {ImportScope::Kind::SiblingHistory, ImportScope::Kind::Merge,
                                                      ImportScope::Kind::MergeWithProfile,
                                                      ImportScope::Kind::FullRestore};
// Bit 2 of the first byte: through a file.
constexpr std::uint8_t kDaFile = 4;

std::expected<qv::SecretKey32, ExportError> fixed_key(std::string_view, qv::ByteView) {
  qv::SecretKey32 key;
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i);
  return key;
}

qv::store::Store& store() {
  static qv::store::Store s = [] {
    qv::Key32 k;
    k.fill(3);
    auto opened = qv::store::store_open_in_memory(qv::SecretKey32(k));
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  return s;
}

std::vector<Frame> sample() {
  Identity own;
  own.address = std::string(kOwn);
  own.username = "anna";
  const std::string seme(64, '1');
  own.signing_seed = qv::SecretString(seme.begin(), seme.end());
  own.dh_secret = qv::SecretString(seme.begin(), seme.end());
  own.device = "5f0c2a4e-8d1b-4c3a-9e7f-1a2b3c4d5e6f";
  qv::protocol::IdentityPublic identity;
  identity.verifying.fill(7);
  identity.dh.fill(8);
  Contact c;
  c.address = std::string(kPeer);
  c.username = "bruno";
  c.identity = qv::protocol::json::to_json(identity);
  Message m;
  m.peer = std::string(kPeer);
  m.body = "ciao";
  m.state = "ricevuto";
  m.uid = "u1";
  Group g;
  g.id = "g1";
  g.name = "amici";
  g.members = "[]";
  GroupMessage gm;
  gm.group = "g1";
  gm.sender = std::string(kPeer);
  gm.body = "nel gruppo";
  gm.uid = "gu1";
  return {Frame(own), Frame(c), Frame(m), Frame(g), Frame(gm), Frame(KtCheckpoint{3, std::string(64, 'a')}), Frame(End{6, {}})};
}

// The clear body the harness seals: every frame behind its length.
qv::Bytes clear_body() {
  qv::ByteWriter out;
  for (const auto& f : sample()) {
    const auto encoded = encode_frame(f);
    out.u32_be(static_cast<std::uint32_t>(encoded.size())).bytes(qv::ByteView(encoded.data(), encoded.size()));
  }
  return out.finish();
}

qv::Bytes sealed_archive(qv::ByteView body) {
  const auto key = *fixed_key({}, {});
  Intestazione header;
  header.version = 2;
  header.purpose = Scopo::Backup;
  header.salt = std::string(64, '0');
  header.note = archive_note(Scopo::Backup, true);
  qv::ByteWriter out;
  out.bytes(kMagia);
  const auto encoded = encode_header(header);
  out.u32_be(static_cast<std::uint32_t>(encoded.size())).bytes(encoded);
  qv::ByteReader in(body);
  std::uint64_t counter = 0;
  for (;;) {
    qv::ByteReader ahead = in;
    const auto length = ahead.u32_be();
    const auto item = length ? ahead.take(*length) : std::nullopt;
    if (!item) break;
    in = ahead;
    const auto sealed = seal_frame(key, counter++, *item);
    out.u32_be(static_cast<std::uint32_t>(sealed.size())).bytes(sealed);
  }
  out.bytes(in.rest());
  return out.finish();
}

// The file the import reads is held in memory, under a name of this process alone: each run
// rewrites it, and nothing is left on disk however the fuzzer stops.
const std::filesystem::path& archive_file(qv::ByteView archive) {
  static const int fd = ::memfd_create("archivio", MFD_CLOEXEC);
  static const auto path = std::filesystem::path("/proc/self/fd") / std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
  std::size_t scritti = 0;
  while (scritti < archive.size()) {
    const auto n = ::pwrite(fd, archive.data() + scritti, archive.size() - scritti, static_cast<off_t>(scritti));
    if (n <= 0) std::abort();
    scritti += static_cast<std::size_t>(n);
  }
  return path;
}

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() {
  const auto body = clear_body();
  std::vector<qv::Bytes> out;
  for (std::uint8_t scelta = 0; scelta < 8; ++scelta) out.push_back(seed_with(scelta, body));
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t scelta = data[0];
  const auto archive = sealed_archive(qv::ByteView(data + 1, size - 1));
  RichiestaDiImporto r;
  r.passphrase = "p";
  r.scope = {kScopi[scelta % kScopi.size()], std::string(kOwn)};
  r.derive = fixed_key;
  if ((scelta & kDaFile) == 0) {
    (void)import_artefact_from_bytes(store(), archive, r);
    return 0;
  }
  (void)import_artefact_from_file(store(), archive_file(archive), r);
  return 0;
}
