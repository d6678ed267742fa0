// Writing and reading an archive of 10,000 message frames, each against its floor: for the
// writer, the same items' heads written by libcbor and their bytes sealed by libsodium's
// ChaCha20-Poly1305; for the reader, the same frames opened and walked by libcbor's
// tokenizer. Key derivation stays out of both (a fixed key).

#include <benchmark/benchmark.h>

#include <cbor.h>
#include <sodium.h>

#include <array>
#include <vector>

#include "floor.hpp"
#include "qv/export/lettore.hpp"
#include "qv/export/scrittore.hpp"

namespace {

using namespace qv;
using namespace qv::esportazione;

// Times the archive writer and reader on generated messages, each beside a hand-written
// equivalent. message derives every field from the index, so write_archive, which goes through the
// cached frames, and floor_write, which rebuilds each message in its loop, encode the same
// content. BM_Lettore writes one archive up front, then has ExportReader and floor_read go through
// those same bytes. The writer, the reader and both floors depend on agreeing about the key that
// fixed_key returns.
constexpr std::size_t kMessaggi = 10'000;

// Ignores both arguments, so the password "p" has no effect on the key. The arrays starting with 1
// in the benchmarks must match it: with another key, floor_read would stop at its first frame.
std::expected<SecretKey32, ExportError> fixed_key(std::string_view, ByteView) {
  SecretKey32 key;
  key.mut()[0] = 1;
  return key;
}

Message message(std::size_t i) {
  Message m;
  m.peer = "realm.test/aci:66666666-7777-8888-9999-000000000000";
  m.outgoing = i % 2 == 0;
  m.body = "messaggio numero " + std::to_string(i);
  m.at_ms = 1'700'000'000'000 + i;
  m.state = m.outgoing ? "consegnato" : "ricevuto";
  m.uid = "uid-" + std::to_string(i);
  if (i % 10 == 0) m.reply_to = "uid-" + std::to_string(i - 1);
  return m;
}

const std::vector<Frame>& frames() {
  static const std::vector<Frame> all = [] {
    std::vector<Frame> out;
    for (std::size_t i = 0; i < kMessaggi; ++i) out.emplace_back(message(i));
    return out;
  }();
  return all;
}

// finish is called on an rvalue: the writer is spent once it has handed over the archive bytes.
Bytes write_archive() {
  auto writer = *ExportWriter::create(Scopo::Backup, 2, "p", 0, fixed_key);
  for (const auto& f : frames()) (void)writer.export_write_frame(f);
  return *std::move(writer).finish();
}

// The floor of the writer: each item's heads by libcbor and its texts copied, then sealed.
void floor_write(const std::array<std::uint8_t, 32>& key) {
  Bytes out;
  std::uint64_t n = 0;
  // Nine bytes is the longest CBOR head, one initial byte and an eight-byte argument. at_ms needs
  // all nine, since 1,700,000,000,000 does not fit in 32 bits.
  std::array<unsigned char, 9> head{};
  std::vector<unsigned char> item;
  for (std::size_t i = 0; i < kMessaggi; ++i) {
    const Message m = message(i);
    item.clear();
    // k is the length the libcbor encoder returned, so only the bytes it wrote to head are
    // appended.
    auto h = [&](std::size_t k) { item.insert(item.end(), head.begin(), head.begin() + k); };
    auto text = [&](std::string_view s) {
      h(cbor_encode_string_start(s.size(), head.data(), head.size()));
      item.insert(item.end(), s.begin(), s.end());
    };
    h(cbor_encode_map_start(1, head.data(), head.size()));
    text("message");
    // The count must equal the pairs written below: seven fixed ones, from peer to uid, and
    // reply_to when present. A definite-length map has no end marker to correct a wrong count.
    h(cbor_encode_map_start(m.reply_to ? 8 : 7, head.data(), head.size()));
    // The comma operator evaluates left to right, which keeps each key directly before its value
    // in item.
    text("peer"), text(m.peer), text("outgoing"), h(cbor_encode_bool(m.outgoing, head.data(), head.size()));
    text("body"), text(m.body), text("at_ms"), h(cbor_encode_uint(m.at_ms, head.data(), head.size()));
    text("state"), text(m.state), text("archive_recipients"), h(cbor_encode_array_start(0, head.data(), head.size()));
    text("uid"), text(m.uid);
    if (m.reply_to) text("reply_to"), text(*m.reply_to);
    std::array<unsigned char, 12> nonce{};
    std::array<unsigned char, 8> aad{};
    // The counter goes big-endian into the last eight nonce bytes and into the associated data;
    // the first four nonce bytes stay zero. For n = 258, aad ends in 1, 2. Counting up gives each
    // item its own nonce under the one key.
    for (int b = 0; b < 8; ++b) nonce[4 + b] = aad[b] = static_cast<unsigned char>(n >> (56 - 8 * b));
    const std::size_t at = out.size();
    // Room for a four-byte prefix, the ciphertext and the 16-byte Poly1305 tag: a 150-byte item
    // adds 170 bytes. at is an offset because resize may move the buffer.
    out.resize(at + 4 + item.size() + 16);
    unsigned long long sealed = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + at + 4, &sealed, item.data(), item.size(), aad.data(),
                                              aad.size(), nullptr, nonce.data(), key.data());
    ++n;
  }
  benchmark::DoNotOptimize(out.data());
}

void BM_Scrittore(benchmark::State& state) {
  const std::array<std::uint8_t, 32> key{1};
  bench::against_floor(state, 1, [] { benchmark::DoNotOptimize(write_archive().data()); },
                       [&] { floor_write(key); });
  state.SetLabel("goal: ratio <= 1.3");
}
BENCHMARK(BM_Scrittore)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of the reader: each sealed frame opened and its item walked by the tokenizer.
void floor_read(const Bytes& archive, const std::array<std::uint8_t, 32>& key) {
  cbor_callbacks callbacks = cbor_empty_callbacks;
  ByteReader reader(archive);
  (void)reader.take(16);
  // The header frame is read past without being decrypted or counted, so the frame after it is
  // opened with n = 0.
  auto header = export_read_frame(reader);
  (void)header;
  std::uint64_t n = 0;
  Bytes plain;
  while (true) {
    auto frame = export_read_frame(reader);
    if (!frame || !*frame) break;
    std::array<unsigned char, 12> nonce{};
    std::array<unsigned char, 8> aad{};
    for (int b = 0; b < 8; ++b) nonce[4 + b] = aad[b] = static_cast<unsigned char>(n >> (56 - 8 * b));
    // Sized to the sealed frame, 16 bytes more than the plaintext needs; length receives the real
    // size and bounds the walk below.
    plain.resize((*frame)->size());
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr, (*frame)->data(), (*frame)->size(),
                                                  aad.data(), aad.size(), nonce.data(), key.data()) != 0)
      break;
    std::size_t at = 0;
    while (at < length) {
      // The empty callbacks discard each decoded item. r.read is the number of bytes consumed, so
      // at moves from one head to the next, entering maps and arrays without recursion.
      auto r = cbor_stream_decode(plain.data() + at, length - at, &callbacks, nullptr);
      if (r.status != CBOR_DECODER_FINISHED) break;
      at += r.read;
    }
    ++n;
  }
}

void BM_Lettore(benchmark::State& state) {
  // Written once, outside both timed functions, so neither side pays for producing the archive.
  const Bytes archive = write_archive();
  std::array<std::uint8_t, 32> key{1};
  bench::against_floor(
      state, 1,
      [&] {
        // Opening is part of the timed work, as floor_read likewise starts from the first byte on
        // each call.
        auto reader = *ExportReader::open(archive, "p", fixed_key);
        std::size_t count = 0;
        while (true) {
          auto f = reader.next();
          if (!f || !*f) break;
          ++count;
        }
        benchmark::DoNotOptimize(count);
      },
      [&] { floor_read(archive, key); });
  state.SetLabel("goal: ratio <= 1.5");
}
BENCHMARK(BM_Lettore)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
