// A direct stream as the listening device reads it from a nearby device: the peer's clear hello,
// then its frames, sealed here under the key the hello gives the peer's direction, so that
// mutated texts reach the frame reader and, for a `ciao`, the greeting's check against the
// verified list of the one device it may name. The first byte chooses what the rest is: the
// hello and one frame's text to seal (on request the greeting is signed again by that device,
// over this stream's transcript, so that its other checks are reached), bytes read as they
// come after the hello, unsealed, or one message of a direct file channel's piece exchange.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "broken.hpp"
#include "diretto/frame_sigillati.hpp"
#include "diretto/messaggi_dei_pezzi.hpp"
#include "diretto/stretta_di_mano.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/comune/padding.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using client::IdentitaDiretta;
using client::RuoloDiretto;
using protocol::FrameDiretto;

constexpr std::uint8_t kSigilla = 1;
constexpr std::uint8_t kFirmaDiNuovo = 2;
constexpr std::uint8_t kPezzi = 4;
// With kPezzi: the data message is read where a first full message of the piece ended.
constexpr std::uint8_t kDopoIlPrimo = 8;

// The piece asked for and answered here, of an attachment of 1,000 pieces of 100,000 bytes.
constexpr std::uint64_t kPezzoChiesto = 3;
constexpr std::uint64_t kQuantiPezzi = 1'000;
constexpr std::uint64_t kLunghezzaDelPezzo = 100'000;

// The one device the greeting may name, in the list we hold of its account.
struct Vicina {
  crypto::SigningSeed seme;
  IdentitaDiretta chi;
  protocol::SignedDeviceList elenco;
  Key32 chiave_di_chi_ascolta{};
  client::MioSaluto nostro;

  Vicina() {
    SeededRandom random(7);
    Key32 bytes{};
    bytes.fill(3);
    seme = crypto::SigningSeed(bytes);
    chi = {protocol::IdentityAddress{{}, Uuid::random(random)}, Uuid::random(random)};
    elenco.address = chi.indirizzo;
    protocol::DeviceEntry entry;
    entry.id = chi.dispositivo;
    entry.identity.verifying = crypto::ed25519_public_from_seed(seme);
    elenco.devices.push_back(entry);
    chiave_di_chi_ascolta.fill(0x5b);
    nostro = client::make_hello(random);
  }
};

const Vicina& vicina() {
  static const Vicina made;
  return made;
}

// One chunk as the peer seals it: the text padded to its bucket, under its direction's key
// with its first counter.
Bytes sealed_chunk(const SecretKey32& key, std::string_view text) {
  auto padded = protocol::pad_to_bucket(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!padded || padded->size() > client::kPiuLungoInChiaro) return {};
  const Bytes sealed = crypto::aead_seal(key.expose(), Nonce12{}, {}, *padded);
  Bytes chunk;
  const auto n = static_cast<std::uint32_t>(sealed.size());
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(n >> shift));
  chunk.insert(chunk.end(), sealed.begin(), sealed.end());
  return chunk;
}

void check_greeting(const client::ChiaviDellaStretta& keys, FrameDiretto::Ciao ciao, bool sign_again) {
  const Vicina& v = vicina();
  if (sign_again) {
    ciao = client::make_ciao(RuoloDiretto::Chiama, keys.trascrizione, {ciao.indirizzo, ciao.dispositivo}, v.seme,
                             ciao.in_volo);
  }
  auto chi = client::check_ciao(RuoloDiretto::Chiama, keys.trascrizione, ciao, &v.elenco, std::nullopt);
  if (!chi) return;
  if (*chi != v.chi) qv::fuzz::broken("a greeting let in a device the list does not name");
  // Only this harness holds the device's key, and it signs deterministically: any other
  // signature let in is a forgery.
  if (ciao.firma != client::make_ciao(RuoloDiretto::Chiama, keys.trascrizione, v.chi, v.seme, 0).firma) {
    qv::fuzz::broken("a greeting let in under a signature the device did not make");
  }
}

void read_stream(std::uint8_t how, ByteView rest) {
  const Vicina& v = vicina();
  if (rest.size() < client::kLunghezzaSaluto) return;
  const auto hello = client::read_hello(rest.first(client::kLunghezzaSaluto));
  if (!hello) qv::fuzz::broken("64 bytes did not read as a hello");
  auto keys = client::derive_handshake_keys(RuoloDiretto::Ascolta, v.nostro, *hello, v.chiave_di_chi_ascolta);
  if (!keys) return;
  const ByteView after = rest.subspan(client::kLunghezzaSaluto);
  Bytes chunk(after.begin(), after.end());
  if (how & kSigilla) {
    chunk = sealed_chunk(keys->lettura, std::string_view(reinterpret_cast<const char*>(after.data()), after.size()));
  }
  client::LetturaDiretta lettura{keys->lettura, 0, {}};
  // Fed in two parts, as a carrier may hand them over.
  const std::size_t half = chunk.size() / 2;
  auto first = client::read_direct_frames(lettura, ByteView(chunk).first(half));
  if (!first) return;
  auto second = client::read_direct_frames(lettura, ByteView(chunk).subspan(half));
  if (!second) return;
  first->insert(first->end(), second->begin(), second->end());
  if ((how & kSigilla) && first->size() > 1) qv::fuzz::broken("one sealed chunk gave more than one frame");
  for (const auto& frame : *first) {
    if (const auto* ciao = std::get_if<FrameDiretto::Ciao>(&frame.value)) check_greeting(*keys, *ciao, how & kFirmaDiNuovo);
  }
}

// A request or a stretch of a piece as the other end of a file channel sends it: what reads is
// exactly what the writer would have sent.
void read_piece_message(std::uint8_t how, ByteView message) {
  if (auto i = client::read_piece_request(message, kQuantiPezzi)) {
    if (*i >= kQuantiPezzi || client::piece_request(*i) != Bytes(message.begin(), message.end())) {
      qv::fuzz::broken("a piece request read as another");
    }
  }
  const std::uint64_t ricevuti = (how & kDopoIlPrimo) ? client::kDatiPerMessaggio : 0;
  if (auto dati = client::read_piece_data(message, kPezzoChiesto, ricevuti, kLunghezzaDelPezzo)) {
    const auto atteso = std::min<std::uint64_t>(kLunghezzaDelPezzo - ricevuti, client::kDatiPerMessaggio);
    if (dati->size() != atteso) qv::fuzz::broken("a piece's stretch of the wrong length was taken");
    if (client::piece_data(kPezzoChiesto, static_cast<std::uint32_t>(ricevuti), *dati) != Bytes(message.begin(), message.end())) {
      qv::fuzz::broken("a piece's stretch read as another");
    }
  }
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const Vicina& v = vicina();
  SeededRandom random(11);
  const auto loro = client::make_hello(random);
  const Bytes hello = client::encode_hello(loro.saluto);
  auto keys = client::derive_handshake_keys(RuoloDiretto::Chiama, loro, v.nostro.saluto, v.chiave_di_chi_ascolta);
  if (!keys) std::abort();
  const auto with_text = [&](std::uint8_t how, const FrameDiretto& frame) {
    Bytes rest = hello;
    const std::string text = protocol::serialize_frame_diretto(frame);
    rest.insert(rest.end(), text.begin(), text.end());
    return seed_with(how, rest);
  };
  const auto ciao = client::make_ciao(RuoloDiretto::Chiama, keys->trascrizione, v.chi, v.seme, 0);
  protocol::BustaDiretta::Socket busta;
  busta.envelope.payload.ciphertext = {1, 2, 3};
  return {
      with_text(kSigilla, {ciao}),
      with_text(kSigilla | kFirmaDiNuovo, {ciao}),
      with_text(kSigilla, {FrameDiretto::Consegna{3, v.chi.dispositivo, {busta}}}),
      with_text(kSigilla, {FrameDiretto::Ricevuta{3, true, false}}),
      with_text(kSigilla, {FrameDiretto::Basta{protocol::PercheBasta::Protocollo}}),
      with_text(kSigilla, {FrameDiretto::Battito{}}),
      seed_with(0, hello),
      seed_with(kPezzi, client::piece_request(kPezzoChiesto)),
      seed_with(kPezzi, client::piece_data(kPezzoChiesto, 0, Bytes(client::kDatiPerMessaggio, 7))),
      seed_with(kPezzi | kDopoIlPrimo,
                client::piece_data(kPezzoChiesto, client::kDatiPerMessaggio,
                                   Bytes(kLunghezzaDelPezzo - client::kDatiPerMessaggio, 7))),
      seed_with(kPezzi, client::exchange_end()),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  if (data[0] & kPezzi) {
    read_piece_message(data[0], rest);
  } else {
    read_stream(data[0], rest);
  }
  return 0;
}
