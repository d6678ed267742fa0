// The upload resume's check of a blob the service says it holds, against a real sealed local
// copy of two pieces. The input is the service's side: two bytes of signed difference between
// the length it declares and the local copy's, then its answers to the piece requests in turn,
// each a kind byte and what that kind reads:
//   0  the exchange fails;
//   1  a status (two bytes), a body length (two bytes) and the body;
//   2  the local copy's bytes of the range asked;
//   3  the same with one byte changed: its place (two bytes) and the change (one byte);
//   4  the same followed by as many bytes as one byte says, then those bytes.
// The blob counts as held only when the service answered every piece with the local copy's bytes
// and refused the byte after the last one.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "allegati/gia_tenuto.hpp"
#include "broken.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/blocco_clienti.hpp"
#include "qv/client/media.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/store/base/store.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/trasporto/api/net_client.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
namespace tr = qv::trasporto;

constexpr std::string_view kId = "allegato-ripreso";
constexpr std::string_view kServizio = "https://servizio.example";

enum Risposta : std::uint8_t { kCaduta, kGrezza, kLocale, kCambiata, kAllungata, kRisposte };

// What the service was asked, and whether its answer was the local copy's range or a refusal.
struct Scambio {
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
  std::optional<std::uint16_t> status;
  bool copia_esatta = false;
};

class Lettore {
 public:
  explicit Lettore(ByteView dati) : dati_(dati) {}
  bool empty() const { return dati_.empty(); }
  std::uint8_t byte() {
    const auto b = take(1);
    return b.empty() ? 0 : b[0];
  }
  std::uint16_t u16() {
    const auto b = take(2);
    return b.size() < 2 ? 0 : static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  ByteView take(std::size_t n) {
    const auto presi = dati_.first(std::min(n, dati_.size()));
    dati_ = dati_.subspan(presi.size());
    return presi;
  }

 private:
  ByteView dati_;
};

std::uint64_t query_value(std::string_view url, std::string_view nome) {
  const auto at = url.find(std::string(nome) + "=");
  std::uint64_t v = 0;
  if (at == std::string_view::npos ||
      std::from_chars(url.data() + at + nome.size() + 1, url.data() + url.size(), v).ec != std::errc{}) {
    fuzz::broken("a piece request without its range");
  }
  return v;
}

// The service, answering from the input.
class ServizioFinto final : public tr::ClienteHttp {
 public:
  explicit ServizioFinto(const Bytes& copia) : copia_(copia) {}

  void begin(ByteView risposte) {
    risposte_ = Lettore(risposte);
    scambi.clear();
  }

  boost::asio::awaitable<std::expected<tr::NativeResponse, tr::TransportError>> native_request(
      tr::NativeRequest request) override {
    Scambio s{query_value(request.url, "offset"), query_value(request.url, "len"), std::nullopt, false};
    const auto esito = answer(s);
    scambi.push_back(s);
    co_return esito;
  }

  std::vector<Scambio> scambi;

 private:
  Bytes range(const Scambio& s) const {
    if (s.offset >= copia_.size()) return {};
    const auto n = std::min<std::uint64_t>(s.len, copia_.size() - s.offset);
    return Bytes(copia_.begin() + static_cast<std::ptrdiff_t>(s.offset),
                 copia_.begin() + static_cast<std::ptrdiff_t>(s.offset + n));
  }

  std::expected<tr::NativeResponse, tr::TransportError> answer(Scambio& s) {
    if (risposte_.empty()) return std::unexpected(tr::TransportError::failed("il copione e finito"));
    tr::NativeResponse r{200, {}, range(s)};
    switch (risposte_.byte() % kRisposte) {
      case kCaduta:
        return std::unexpected(tr::TransportError::failed("caduta"));
      case kGrezza: {
        r.status = risposte_.u16();
        const auto corpo = risposte_.take(risposte_.u16());
        r.body.assign(corpo.begin(), corpo.end());
        break;
      }
      case kCambiata: {
        const auto dove = risposte_.u16();
        const auto cambio = static_cast<std::uint8_t>(risposte_.byte() | 1);
        if (!r.body.empty()) r.body[dove % r.body.size()] ^= cambio;
        break;
      }
      case kAllungata: {
        const auto oltre = risposte_.take(risposte_.byte());
        r.body.insert(r.body.end(), oltre.begin(), oltre.end());
        break;
      }
      default:
        break;
    }
    s.status = r.status;
    s.copia_esatta = r.status >= 200 && r.status <= 299 && !r.body.empty() && r.body == range(s) &&
                     s.offset + r.body.size() <= copia_.size();
    return r;
  }

  const Bytes& copia_;
  Lettore risposte_{{}};
};

SecretKey32 chiave(std::uint8_t byte) {
  Key32 k;
  k.fill(byte);
  return SecretKey32(k);
}

// A local copy sealed once for the process, and the attachment work's context over it.
struct Banco {
  Banco()
      : copia(sealed_copy()),
        finto(std::make_shared<ServizioFinto>(copia)),
        net(new_net()),
        store(std::move(*store::store_open_in_memory(chiave(0x5a)))),
        media(client::media_store_new(cartella.path / "media")),
        firma(chiave(0x6b)),
        ctx{*net, media, allegati, store, *orologio, protocol::IdentityAddress{}, firma, offline, blocco} {
    if (!write_media_file_atomic(media, kId, copia)) fuzz::broken("the local copy was not written");
  }

  static Bytes sealed_copy() {
    // Past one piece of the copy, so that the check asks for two.
    Bytes chiaro(static_cast<std::size_t>(client::kPezzoDellaCopia) + 300);
    for (std::size_t i = 0; i < chiaro.size(); ++i) chiaro[i] = static_cast<std::uint8_t>(i * 7);
    auto s = protocol::seal_attachment(chiaro, "foto.jpg", "image/jpeg", kId, std::nullopt);
    if (!s) fuzz::broken("the copy did not seal");
    return std::move(s->ciphertext);
  }

  std::unique_ptr<tr::NetClient> new_net() {
    tr::ImpostazioniDelClient imp{
        tr::NameRotation{{}, {}, {std::string(kServizio)}, std::string(kServizio), {}, false},
        protocol::registry_from_list(protocol::ElencoDeiNomi{}),
        {},
        std::nullopt,
        false,
        orologio,
        [f = finto](const tr::Fiducia&) -> std::expected<std::shared_ptr<tr::ClienteHttp>, std::string> { return f; },
    };
    auto creato = tr::NetClient::create(std::move(imp));
    if (!creato) fuzz::broken("the API client was not made");
    return std::move(*creato);
  }

  boost::asio::io_context io;
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  test::TemporaryFolder cartella;
  Bytes copia;
  std::shared_ptr<ServizioFinto> finto;
  std::unique_ptr<tr::NetClient> net;
  esecuzione::Custodito<store::Store> store;
  client::MediaStore media;
  client::Allegati allegati{*orologio};
  std::atomic<bool> offline{false};
  client::ClientsLock blocco{nullptr};
  SecretKey32 firma;
  client::ContestoAllegati ctx;
};

// Every piece of the copy given back as it is, in order, then the byte after it refused.
bool answered_the_copy(const std::vector<Scambio>& scambi, std::uint64_t lunghezza) {
  std::uint64_t tenuti = 0;
  for (std::size_t i = 0; i + 1 < scambi.size(); ++i) {
    if (scambi[i].offset != tenuti || !scambi[i].copia_esatta) return false;
    tenuti += scambi[i].len;
  }
  return !scambi.empty() && tenuti == lunghezza && scambi.back().offset == lunghezza && scambi.back().status == 416;
}

Bytes answers(std::int16_t differenza, std::initializer_list<Bytes> risposte) {
  Bytes out{static_cast<std::uint8_t>(differenza & 0xff), static_cast<std::uint8_t>((differenza >> 8) & 0xff)};
  for (const auto& r : risposte) out.insert(out.end(), r.begin(), r.end());
  return out;
}

Bytes raw(std::uint16_t status, std::string_view corpo) {
  Bytes r{kGrezza, static_cast<std::uint8_t>(status & 0xff), static_cast<std::uint8_t>(status >> 8),
          static_cast<std::uint8_t>(corpo.size() & 0xff), static_cast<std::uint8_t>(corpo.size() >> 8)};
  r.insert(r.end(), corpo.begin(), corpo.end());
  return r;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const Bytes locale{kLocale};
  const Bytes rifiuto = raw(416, R"({"error":"fuori_dal_blob","message":"oltre la fine"})");
  return {
      answers(0, {locale, locale, rifiuto}),
      answers(0, {locale, {kCambiata, 0x10, 0x00, 0x40}, rifiuto}),
      answers(0, {locale, locale, {kAllungata, 1, 0}}),
      answers(0, {locale, {kAllungata, 3, 1, 2, 3}, rifiuto}),
      answers(0, {locale, locale, raw(200, "x")}),
      answers(0, {locale, {kCaduta}}),
      answers(0, {raw(404, R"({"error":"sconosciuto","message":"nessun blob"})")}),
      answers(0, {locale, raw(500, "")}),
      answers(-1, {locale, locale, rifiuto}),
      answers(1, {locale, locale, rifiuto}),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Banco banco;
  Lettore lettore({data, size});
  const auto differenza = static_cast<std::int16_t>(lettore.u16());
  const auto locale = static_cast<std::int64_t>(banco.copia.size());
  const auto dichiarato = static_cast<std::uint64_t>(std::max<std::int64_t>(0, locale + differenza));
  banco.finto->begin(lettore.take(size));
  const auto esito = esecuzione::corri(banco.io, *banco.orologio,
                                       client::confirm_blob_already_held(banco.ctx, nullptr, std::string(kId), dichiarato));
  if (esito && (dichiarato != banco.copia.size() || !answered_the_copy(banco.finto->scambi, dichiarato))) {
    fuzz::broken("a blob other than the local copy was taken for it");
  }
  return 0;
}
