// The archive import over bytes from outside, sealed under one fixed key, into one store: each
// input is taken whole or not at all, and a refused one leaves the store as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
  return {Frame(own), Frame(c), Frame(m), Frame(g), Frame(gm)};
}

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() {
  auto writer = *ExportWriter::create(Scopo::Backup, 2, "p", 0, fixed_key);
  for (const auto& f : sample()) (void)writer.export_write_frame(f);
  return {*std::move(writer).finish()};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RichiestaDiImporto r;
  r.passphrase = "p";
  r.scope = {ImportScope::Kind::SiblingHistory, std::string(kOwn)};
  r.derive = fixed_key;
  (void)import_artefact_from_bytes(store(), qv::ByteView(data, size), r);
  return 0;
}
