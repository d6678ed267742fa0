// Export archives come from other devices and from files the user picks: the reader, clear
// and sealed, and every frame it decodes written again and read back the same.
#include <cstddef>
#include <cstdint>

#include "qv/export/lettore.hpp"
#include "qv/export/scrittore.hpp"
#include "seeds.hpp"

namespace {

using namespace qv::esportazione;

// The sealed form runs under one fixed key, so that mutated bodies still open.
std::expected<qv::SecretKey32, ExportError> fixed_key(std::string_view, qv::ByteView) {
  qv::SecretKey32 key;
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i);
  return key;
}

std::vector<Frame> sample() {
  Message m;
  m.peer = "realm/aci:x";
  m.body = "ciao";
  m.state = "inviato";
  m.speciale = "{\"kind\":\"testo\"}";
  GroupMessage g;
  g.group = "g";
  g.uid = "u2";
  g.sondaggio = "{}";
  g.voti = "[]";
  Contact c;
  c.address = "realm/aci:y";
  c.identity = "{}";
  c.muted_until_ms = 5;
  return {Frame(PublicIdentity{"realm/aci:x", "anna"}),
          Frame(c),
          Frame(m),
          Frame(Group{"g", "n", 1, "[]", "{}", std::nullopt, 60}),
          Frame(g),
          Frame(KtCheckpoint{3, "00"}),
          Frame(Media{"a", 0, {1, 2, 3}}),
          Frame(MediaChiuso{"a", 3, "00"})};
}

void check_round_trip(const Frame& frame) {
  const qv::SecretBytes encoded = encode_frame(frame);
  auto again = decode_frame(encoded);
  if (!again || !(*again == frame)) __builtin_trap();
}

void read_all(qv::ByteView data, std::optional<std::string_view> passphrase) {
  auto reader = ExportReader::open(data, passphrase, fixed_key);
  if (!reader) return;
  while (true) {
    auto frame = reader->next();
    if (!frame || !*frame) return;
    check_round_trip(**frame);
  }
}

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() {
  std::vector<Bytes> out;
  auto clear = *ExportWriter::create_clear(Scopo::Compliance, 2, 0);
  auto sealed = *ExportWriter::create(Scopo::Backup, 2, "p", 0, fixed_key);
  for (const auto& f : sample()) {
    (void)clear.export_write_frame(f);
    (void)sealed.export_write_frame(f);
    const SecretBytes item = encode_frame(f);
    out.emplace_back(item.begin(), item.end());
  }
  out.push_back(*std::move(clear).finish());
  out.push_back(*std::move(sealed).finish());
  // Items that would cost without bounds: a MiB of nested arrays, of tags, and a map that
  // declares 2^64 - 1 entries.
  for (std::uint8_t head : {std::uint8_t{0x81}, std::uint8_t{0xc6}}) {
    Bytes deep(1'048'576, head);
    deep.push_back(0x00);
    out.push_back(std::move(deep));
  }
  out.push_back(Bytes{0xbb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qv::ByteView input(data, size);
  read_all(input, std::nullopt);
  read_all(input, std::string_view("p"));
  if (auto frame = decode_frame(input)) check_round_trip(*frame);
  return 0;
}
