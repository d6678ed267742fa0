// `chiave.avvolta` is read from the data folder at every start, whatever put it there.

#include <cstdlib>
#include <variant>

#include "custodia/involucro.hpp"
#include "seeds.hpp"

namespace {

const std::string kNome = "Morvane-magazzino-00112233445566778899aabbccddeeff";

// The writers' own forms come back as they went in.
void round_trip(const qv::desktop::Involucro& involucro) {
  if (const auto* tpm = std::get_if<qv::desktop::InvolucroTpm>(&involucro)) {
    auto scritto = qv::desktop::write_involucro_v2(tpm->nome, tpm->origine, tpm->cifrato);
    if (!scritto) std::abort();
    auto riletto = qv::desktop::parse_involucro(*scritto);
    if (!riletto || std::get<qv::desktop::InvolucroTpm>(*riletto) != *tpm) std::abort();
  }
}

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() {
  auto v2 = *qv::desktop::write_involucro_v2(kNome, 1, qv::Bytes(256, 0x5A));
  // A version 4 header over that envelope; the ciphertext need not open to exercise the reader.
  qv::Bytes v4(qv::desktop::kMagiaInvolucro.begin(), qv::desktop::kMagiaInvolucro.end());
  v4.insert(v4.end(), {4, 1, static_cast<std::uint8_t>(kNome.size())});
  v4.insert(v4.end(), kNome.begin(), kNome.end());
  v4.insert(v4.end(), 16, 0x11);
  v4.insert(v4.end(), {0x20, 0x00});
  v4.insert(v4.end(), 32, 0x22);
  return {v2, v4, qv::to_bytes("un blob di DPAPI"), qv::to_bytes("morvane-chiave")};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto letto = qv::desktop::parse_involucro(qv::ByteView(data, size));
  if (!letto) {
    if (letto.error().empty()) std::abort();
    return 0;
  }
  round_trip(*letto);
  return 0;
}
