// Decoding MLSMessage bytes from the network.
#include <cstddef>
#include <cstdint>

#include "qv/mls/framing.hpp"
#include "mls_fixture.hpp"
#include "seeds.hpp"

// Feeds the whole input to the MLSMessage decoder and traps if an accepted message does not encode
// back to it. The seeds are four encoded fixture messages with no leading choice byte, since
// nothing here would strip one.
std::vector<qv::Bytes> qv::fuzz::seeds() {
  const auto& f = mls_fixture();
  // A copy, so that encrypting and committing below leave the shared fixture's Alice as she was.
  auto alice = *f.alice;
  qv::SeededRandom random(13);
  const auto application = alice.encrypt_application(qv::as_bytes("ciao"), {}, random).value();
  const auto commit = alice.update_own_leaf(random).value().commit;
  const qv::mls::MlsMessage key_package{qv::mls::kProtocolVersion, f.carol_bundle.key_package};
  std::vector<qv::Bytes> out;
  for (const auto* message : {&f.welcome, &application, &commit, &key_package}) {
    out.push_back(qv::mls::tls::encode(*message).value());
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qv::ByteView input(data, size);
  auto message = qv::mls::decode_mls_message(input);
  if (!message) return 0;
  // The encoding is canonical: whatever decodes must encode back to the same bytes.
  auto again = qv::mls::tls::encode(*message);
  // The four-iterator std::equal also compares lengths, so input with an extra trailing byte that
  // still decoded would trap here.
  if (!again || !std::equal(again->begin(), again->end(), input.begin(), input.end())) __builtin_trap();
  return 0;
}
