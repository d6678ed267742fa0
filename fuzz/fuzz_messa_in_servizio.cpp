// Linking a new device: the device-link code that the new device shows and another device
// reads, and the provisioning envelope sent back to the new device. The first byte chooses
// what the rest is: a code as typed or scanned, an envelope text as received, or the
// plaintext of an envelope, which is sealed here as the existing device seals it so that
// every plaintext reaches the settings reader.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "people.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

enum Input : std::uint8_t { kCode, kEnvelopeText, kPlaintext, kInputs };

// What the new device keeps while its code is shown.
struct NewDevice {
  SecretKey32 link_secret = fuzz::key_of("link secret");
  DeviceLinkCode code{};

  NewDevice() {
    const auto identity = fuzz::identity_of("new device");
    const auto link_public = crypto::x25519_public(link_secret);
    std::ranges::copy(identity.verifying, code.begin());
    std::ranges::copy(crypto::x25519_public(identity.dh_secret), code.begin() + 32);
    std::ranges::copy(link_public, code.begin() + 64);
  }

  std::string seal(ByteView plaintext) const {
    const SecretKey32 ephemeral = fuzz::key_of("ephemeral");
    const auto ephemeral_public = crypto::x25519_public(ephemeral);
    Key32 link_public;
    std::copy(code.begin() + 64, code.end(), link_public.begin());
    const auto key = provisioning_key(crypto::x25519(ephemeral, link_public).value(), ephemeral_public, code);
    ByteWriter aad;
    aad.text(kDeviceLinkPrefix).bytes(ByteView(code).first(32));
    return to_hex(ephemeral_public) + to_hex(crypto::aead_seal(key.expose(), Nonce12{}, aad.view(), plaintext));
  }
};

const NewDevice& new_device() {
  static const NewDevice made;
  return made;
}

void read_code(std::string_view text) {
  (void)device_link_version_too_new(text);
  auto code = parse_device_link_code(text);
  if (!code) return;
  auto again = parse_device_link_code(device_link_code_text(*code));
  if (!again || *again != *code) std::abort();
  (void)device_link_fingerprint(*code);
}

void open(std::string_view envelope_text) {
  auto busta = open_provisioning_envelope(new_device().link_secret, new_device().code, envelope_text);
  if (!busta) return;
  auto again = json::from_json<Busta>(json::to_json(*busta));
  if (!again || !(*again == *busta)) std::abort();
}

Busta sample_busta() {
  Busta b;
  b.address = fuzz::address_of(1);
  b.username = "anna.rossi";
  b.device = fuzz::uuid_of(2);
  b.chiave_account = "chiave-dell-account";
  b.access_key = "chiave-di-accesso";
  b.sealed_from_anyone = true;
  b.chi_puo_aggiungermi_ai_gruppi = 1;
  b.chi_puo_chiamarmi = 2;
  b.profilo = Profilo{3, "Anna", std::nullopt, 0, std::nullopt, std::vector<std::string>{"mac"}, false};
  b.passa_dal_server = PassaDalServer{7, true};
  return b;
}

// The plaintext framed: a zero byte, the 24-bit length, the text and padding.
Bytes framed(std::string_view json) {
  ByteWriter w;
  w.u8(0).u8(static_cast<std::uint8_t>(json.size() >> 16)).u16_be(static_cast<std::uint16_t>(json.size()));
  w.text(json).bytes(Bytes(32, 0));
  return w.finish();
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& device = new_device();
  const auto json = json::to_json(sample_busta());
  auto bare = sample_busta();
  bare.profilo.reset();
  bare.passa_dal_server.reset();
  return {
      seed_with(kCode, as_bytes(device_link_code_text(device.code))),
      seed_with(kCode, as_bytes(device_link_fingerprint(device.code))),
      seed_with(kEnvelopeText, as_bytes(device.seal(as_bytes(json)))),
      seed_with(kPlaintext, as_bytes(json)),
      seed_with(kPlaintext, framed(json)),
      seed_with(kPlaintext, as_bytes(json::to_json(bare))),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  switch (data[0] % kInputs) {
    case kCode: read_code(as_text(rest)); break;
    case kEnvelopeText: open(as_text(rest)); break;
    default: open(new_device().seal(rest)); break;
  }
  return 0;
}
