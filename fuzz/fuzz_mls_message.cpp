// Decoding MLSMessage bytes from the network.
#include <cstddef>
#include <cstdint>

#include "qv/mls/framing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qv::ByteView input(data, size);
  auto message = qv::mls::decode_mls_message(input);
  if (!message) return 0;
  // The encoding is canonical: whatever decodes must encode back to the same bytes.
  auto again = qv::mls::tls::encode(*message);
  if (!again || !std::equal(again->begin(), again->end(), input.begin(), input.end())) __builtin_trap();
  return 0;
}
