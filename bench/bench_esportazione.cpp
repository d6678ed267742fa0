// An account of 20 contacts and 10,000 one-to-one messages, exported from its store and
// imported into a fresh one, each against its floor: for the export, the store's bare read of
// the rows and libsodium's ChaCha20-Poly1305 seal of each row's text; for the import, each
// frame opened and the store's own sealed inserts of the same messages in one transaction.
// Key derivation stays out of both (a fixed key).

#include <benchmark/benchmark.h>

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "floor.hpp"
#include "qv/client/media.hpp"
#include "qv/export/esportazione.hpp"
#include "qv/export/importo.hpp"
#include "qv/export/lettore.hpp"
#include "qv/export/scrittore.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/esportazione_messaggi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace {

using namespace qv;
using namespace qv::esportazione;

constexpr std::size_t kMessaggi = 10'000;
constexpr std::size_t kContatti = 20;

// Stands in for the passphrase derivation and ignores both arguments, so the writer, the import
// and the floor's frame opening all work with the same key whatever passphrase they pass.
std::expected<SecretKey32, ExportError> fixed_key(std::string_view, ByteView) {
  SecretKey32 key;
  key.mut()[0] = 1;
  return key;
}

// The number is padded with zeros to twelve digits, so 7 ends in 000000000007. Number 0 is the
// account itself, and 1 to kContatti are its contacts.
std::string address(std::size_t n) { return fmt::format("realm:PUBLIC/aci:00000000-0000-0000-0000-{:012}", n); }

// Hands back the whole result rather than its value, so callers still dereference it; a failure
// ends the run instead of being timed.
template <class T>
T must(T r) {
  if (!r) std::abort();
  return r;
}

// A pure function of the index, so the archive and the import's floor hold the same messages.
// Message 21 goes to contact 1 + 21 % 20 = 2 and, being odd, is a received one. As kContatti is
// even, index and contact keep a fixed parity: odd contacts have only outgoing messages, even ones
// only received.
Message message(std::size_t i) {
  Message m;
  m.peer = address(1 + i % kContatti);
  m.outgoing = i % 2 == 0;
  m.body = "messaggio numero " + std::to_string(i);
  m.at_ms = 1'700'000'000'000 + i;
  m.state = m.outgoing ? "consegnato" : "ricevuto";
  m.uid = "uid-" + std::to_string(i);
  return m;
}

// Built on the first call and kept, so later imports read the same bytes without sealing them
// again.
const Bytes& account_archive() {
  static const Bytes archive = [] {
    auto writer = *ExportWriter::create(Scopo::Backup, 2, "p", 0, fixed_key);
    Identity own;
    own.address = address(0);
    own.username = "anna";
    (void)writer.export_write_frame(Frame(own));
    for (std::size_t c = 1; c <= kContatti; ++c) {
      protocol::IdentityPublic identity;
      // Gives each contact its own key bytes: contact 3 has a verifying key of 3s and a dh key of
      // 4s.
      identity.verifying.fill(static_cast<std::uint8_t>(c));
      identity.dh.fill(static_cast<std::uint8_t>(c + 1));
      Contact contact;
      contact.address = address(c);
      contact.username = fmt::format("utente{}", c);
      contact.identity = protocol::json::to_json(identity);
      (void)writer.export_write_frame(Frame(contact));
    }
    for (std::size_t i = 0; i < kMessaggi; ++i) (void)writer.export_write_frame(Frame(message(i)));
    return *std::move(writer).finish();
  }();
  return archive;
}

SecretKey32 store_key() {
  Key32 k;
  k.fill(7);
  return SecretKey32(k);
}

store::Store fresh_store() { return std::move(*must(store::store_open_in_memory(store_key()))); }

void import_into(store::Store& store) {
  RichiestaDiImporto r;
  r.passphrase = "p";
  // The address matches the identity written at the head of the archive.
  r.scope = {ImportScope::Kind::SiblingHistory, address(0)};
  r.derive = fixed_key;
  must(import_artefact_from_bytes(store, account_archive(), r));
}

// Writes the counter big-endian into the last eight bytes and leaves the first four at zero: 258
// gives 1 in byte 10 and 2 in byte 11. Each row needs a different number, since a nonce must not
// repeat under one key.
std::array<unsigned char, 12> nonce_of(std::uint64_t n) {
  std::array<unsigned char, 12> nonce{};
  for (int b = 0; b < 8; ++b) nonce[4 + b] = static_cast<unsigned char>(n >> (56 - 8 * b));
  return nonce;
}

void BM_EsportazioneDellAccount(benchmark::State& state) {
  store::Store store = fresh_store();
  // The export writes this device's own identity first: the history alone does not bring it.
  must(store::identity_save(store, *protocol::parse_address(address(0)), "anna", store_key(), store_key()));
  // Filled once, before the timing, so every round exports the same rows.
  import_into(store);
  const client::MediaStore media;
  const std::array<std::uint8_t, 32> key{1};
  bench::against_floor(
      state, 1,
      [&] {
        // Finishing consumes the writer, so each round needs a new one.
        auto writer = *ExportWriter::create(Scopo::Backup, 2, "p", 0, fixed_key);
        must(export_account(store, media, writer));
        benchmark::DoNotOptimize(must(std::move(writer).finish())->data());
      },
      [&] {
        auto rows = must(store::messages_all_for_export(
            store, [](const store::PeerMessageRow&, std::string_view text) -> store::Result<Bytes> {
              return Bytes(text.begin(), text.end());
            }));
        Bytes out;
        std::uint64_t n = 0;
        for (const auto& row : *rows) {
          const auto nonce = nonce_of(n++);
          // An offset and not a pointer, because the resize may move the buffer. Each row takes
          // its length plus the 16-byte tag, so 100 bytes of text add 116.
          const std::size_t at = out.size();
          out.resize(at + row.size() + 16);
          unsigned long long sealed = 0;
          crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + at, &sealed, row.data(), row.size(), nonce.data() + 4,
                                                    8, nullptr, nonce.data(), key.data());
        }
        benchmark::DoNotOptimize(out.data());
      });
  state.SetLabel("goal: ratio <= 1.5");
}
BENCHMARK(BM_EsportazioneDellAccount)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ImportazioneDellAccount(benchmark::State& state) {
  const SecretKey32 key = *fixed_key("p", {});
  bench::against_floor(
      state, 1,
      [&] {
        store::Store store = fresh_store();
        import_into(store);
      },
      [&] {
        // Both sides open an empty store inside the timed part, so that cost weighs on each and no
        // round meets the uids of the one before.
        store::Store store = fresh_store();
        ByteReader reader(account_archive());
        (void)reader.take(kMagia.size());
        (void)export_read_frame(reader);
        // Counts from the first frame after the one skipped above, and must advance by one per
        // frame, as the opening takes the frame's position.
        std::uint64_t n = 0;
        while (true) {
          auto frame = export_read_frame(reader);
          // Stops on a read error as well as at the end of the frames.
          if (!frame || !*frame) break;
          auto opened = open_frame(key, n++, **frame);
          benchmark::DoNotOptimize(opened);
        }
        // A single transaction spares a commit per message. Only messages are inserted: the
        // identity and contacts are opened above but not stored.
        must(store::in_write_transaction(store, [](store::Store& s) -> store::Result<void> {
          for (std::size_t i = 0; i < kMessaggi; ++i) {
            const Message m = message(i);
            store::NewMessage row;
            row.peer = *protocol::parse_address(m.peer);
            row.outgoing = m.outgoing;
            row.at_ms = m.at_ms;
            row.state = m.state;
            row.body = m.body;
            row.uid = m.uid;
            QV_TRY_VOID(store::store_message(s, row, {}, 0));
          }
          return {};
        }));
      });
}
BENCHMARK(BM_ImportazioneDellAccount)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
