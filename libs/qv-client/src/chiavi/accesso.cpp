/*
 * Publishes the account's access key, or only its digest when sealed messages are not accepted
 * from anyone, under a signed counter called the epoch. A publication the service refuses over its
 * counter is tried once more above the counter it names. The outcome is kept in the store as a
 * marker, which the upkeep reads later to repeat a failed publication. The upkeep also sees to a
 * single republication, recorded by a marker of its own. Store locks are released before the
 * network is awaited.
 */
#include "chiavi/accesso.hpp"

#include <charconv>
#include <limits>

#include "chiavi/registro_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/invariant.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/api/inviti.hpp"

namespace qv::client {

namespace {

constexpr std::string_view kDaPubblicare = "access_da_pubblicare";
constexpr std::string_view kRipubblicato = "accesso_ripubblicato_25_settembre";
constexpr std::string_view kContatore = "contatore in vigore:";
constexpr std::uint16_t kConflitto = 409;

struct ChiaveDaPubblicare {
  Key32 chiave;
  bool da_chiunque = true;
};

// Reads the key and the setting under one lock, so that they belong to the same moment.
std::expected<ChiaveDaPubblicare, ClientError> access_key_and_setting(Engine& engine) {
  auto store = engine.store.lock();
  auto chiave = store::access_key_get_or_create(*store);
  if (!chiave) return std::unexpected(client_error_from_store(chiave.error()));
  auto chiunque = store::meta_get(*store, "sealed_from_anyone");
  if (!chiunque) return std::unexpected(client_error_from_store(chiunque.error()));
  // A setting that is absent or empty means from anyone; only a first byte of zero turns it off.
  return ChiaveDaPubblicare{*chiave, !*chiunque || (*chiunque)->empty() || (**chiunque)[0] != 0};
}

// The raise and the taking of the next epoch share one lock, so no other use of the store comes
// between them.
std::expected<std::uint64_t, ClientError> next_epoch(Engine& engine, std::optional<std::uint64_t> raise_to) {
  auto store = engine.store.lock();
  if (raise_to) {
    if (auto raised = store::access_epoch_raise_to(*store, *raise_to); !raised) {
      return std::unexpected(client_error_from_store(raised.error()));
    }
  }
  auto epoch = store::access_epoch_next(*store);
  if (!epoch) return std::unexpected(client_error_from_store(epoch.error()));
  return *epoch;
}

// The counter in force, when the refusal is a conflict that names one we can go past.
std::optional<std::uint64_t> counter_of_conflict(const trasporto::ErroreApi& e) {
  if (e.kind != trasporto::ErroreApi::Kind::Server || e.status != kConflitto) return std::nullopt;
  auto n = parse_current_counter(e.testo);
  // The largest signed 64-bit value is refused, since nothing above it would fit:
  // 9223372036854775806 is accepted, 9223372036854775807 is not.
  if (!n || *n >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return n;
}

boost::asio::awaitable<std::expected<void, ClientError>> publish_once(Engine& engine, Ambito ambito) {
  auto chiave = access_key_and_setting(engine);
  if (!chiave) co_return std::unexpected(std::move(chiave).error());
  auto identity = load_own_identity(engine);
  if (!identity) co_return std::unexpected(std::move(identity).error());
  const std::string digest = to_hex(crypto::sha256(chiave->chiave));
  // The digest is sent in either case; the key itself goes out only when anyone may write.
  const auto testo = chiave->da_chiunque ? std::optional<std::string>(to_hex(chiave->chiave)) : std::nullopt;

  std::optional<std::uint64_t> raise_to;
  // At most two publications go out. The second follows only a conflict with a usable counter, and
  // its failure is final whatever the cause.
  for (int tentativo = 0;; ++tentativo) {
    auto epoch = next_epoch(engine, raise_to);
    if (!epoch) co_return std::unexpected(std::move(epoch).error());
    // Signed inside the loop because the signature covers the epoch, which differs at the second
    // attempt.
    const auto publication =
        sign_access_publication(identity->address, digest, testo, *epoch, identity->keys.signing_seed);
    auto sent = co_await trasporto::publish_access(*engine.net, publication, ambito == Ambito::Rientro);
    if (sent) co_return std::expected<void, ClientError>{};
    if (tentativo > 0) co_return std::unexpected(client_error_from_api(sent.error()));
    raise_to = counter_of_conflict(sent.error());
    if (!raise_to) co_return std::unexpected(client_error_from_api(sent.error()));
  }
}

// A failed write is not returned to the caller. It is logged only for the publication marker,
// whose loss could leave a due publication forgotten.
void put_marker(Engine& engine, std::string_view key, std::uint8_t value) {
  const Bytes byte{value};
  auto written = store::meta_put(*engine.store.lock(), key, byte);
  if (!written && key == kDaPubblicare) {
    chiavi::avvisa("segno della chiave d'accesso da pubblicare non scritto", error_text(client_error_from_store(written.error())));
  }
}

// The defaults mean that nothing is due, so a store that cannot be read starts no publication.
struct Dovuto {
  bool pubblicare = false;
  bool ripubblicato = true;
};

Dovuto what_is_due(Engine& engine) {
  auto store = engine.store.lock();
  Dovuto out;
  if (auto dovuta = store::meta_get(*store, kDaPubblicare); dovuta && *dovuta && !(*dovuta)->empty()) {
    // Here the value counts: 1 is due, 0 is done. For the republication marker below, its mere
    // presence is enough.
    out.pubblicare = (**dovuta)[0] == 1;
  }
  if (auto fatto = store::meta_get(*store, kRipubblicato); fatto) out.ripubblicato = fatto->has_value();
  return out;
}


}  // namespace

// A publication left due goes straight to publishing, without asking for the device list.
// Otherwise only a missing republication marker leads to work, and the list decides whether this
// device must do it. Errors are logged and not returned; the markers then stay such that a later
// upkeep tries again.
boost::asio::awaitable<void> access_key_upkeep(Engine& engine) {
  const Dovuto dovuto = what_is_due(engine);
  if (!dovuto.pubblicare) {
    if (dovuto.ripubblicato) co_return;
    auto elenco = co_await engine.account_devices->fetch_account_devices(engine);
    if (!elenco) {
      chiavi::avvisa("elenco dei dispositivi non letto: la cura della chiave aspetta", error_text(elenco.error()));
      co_return;
    }
    // With other devices of the account about, one of them has published already.
    if (protocol::active_devices(*elenco).size() >= 2) {
      put_marker(engine, kRipubblicato, '1');
      co_return;
    }
  }
  auto published = co_await publish_access_key(engine);
  if (!published) {
    chiavi::avvisa("chiave d'accesso ancora non pubblicata", error_text(published.error()));
  } else if (!dovuto.ripubblicato) {
    // Written only after success, so a failed republication remains due.
    put_marker(engine, kRipubblicato, '1');
  }
}

protocol::AccessPublication sign_access_publication(const protocol::IdentityAddress& address, std::string digest,
                                                    std::optional<std::string> key, std::uint64_t epoch,
                                                    const SecretKey32& signing_key) {
  // The transcript is built before digest and key are moved into the result, as it reads both
  // through views. A missing key is passed as missing, so the signature also covers its absence.
  const auto testo = protocol::access_digest_transcript(
      address, digest, key ? std::optional<std::string_view>(*key) : std::nullopt, epoch);
  if (!testo) broken_invariant("signature operation failed");
  return {address, std::move(digest), std::move(key), epoch, crypto::ed25519_sign(signing_key, *testo)};
}

// Finds the counter in the service's error text: "contatore in vigore: 42" gives 42. It returns
// nothing when the phrase is absent, when no digit follows the blanks, or when the number exceeds
// 64 bits.
std::optional<std::uint64_t> parse_current_counter(std::string_view text) {
  const auto at = text.find(kContatore);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kContatore.size());
  // Cuts at a second occurrence of the phrase, so that only what follows the first is read: with
  // 12 after the first and 15 after the second, the result is 12.
  rest = rest.substr(0, rest.find(kContatore));
  while (!rest.empty() && (rest.front() == ' ' || (rest.front() >= '\t' && rest.front() <= '\r'))) rest.remove_prefix(1);
  std::size_t cifre = 0;
  while (cifre < rest.size() && rest[cifre] >= '0' && rest[cifre] <= '9') ++cifre;
  if (cifre == 0) return std::nullopt;
  std::uint64_t n = 0;
  const auto [fine, errore] = std::from_chars(rest.data(), rest.data() + cifre, n);
  if (errore != std::errc{}) return std::nullopt;
  return n;
}

boost::asio::awaitable<std::expected<void, ClientError>> publish_access_key(Engine& engine, Ambito ambito) {
  auto result = co_await publish_once(engine, ambito);
  // Any failure sets the marker, even one before the network such as an unreadable identity;
  // success clears it. The caller still receives the result itself.
  put_marker(engine, kDaPubblicare, result ? 0 : 1);
  co_return result;
}

}  // namespace qv::client
