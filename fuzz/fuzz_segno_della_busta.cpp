// The marker the engine leaves in its store while it opens a delivery, as the send reads it back
// from a file that may hold anything: a marker that reads is written and reads back the same.
#include <cstdint>
#include <cstdlib>

#include "chiavi/buste_a_meta.hpp"
#include "seeds.hpp"

std::vector<qv::Bytes> qv::fuzz::seeds() {
  const qv::client::SegnoDellaBusta segno{1'700'000'000'000, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                                          "PNI:11111111-2222-3333-4444-555555555555"};
  return {to_bytes(qv::client::half_envelope_marker_text(segno)), to_bytes("+5\n\n"), to_bytes("7\nt\nuno\ndue"),
          to_bytes("18446744073709551616\nt\na")};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto segno = qv::client::parse_half_envelope_marker(qv::ByteView(data, size));
  if (!segno) return 0;
  const auto scritto = qv::client::half_envelope_marker_text(*segno);
  const auto riletto = qv::client::parse_half_envelope_marker(qv::to_bytes(scritto));
  if (!riletto || *riletto != *segno) std::abort();
  return 0;
}
