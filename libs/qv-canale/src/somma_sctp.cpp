#include "somma_sctp.hpp"

#include <usrsctp.h>

#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace qv::canale {

namespace {

constexpr std::size_t kIntestazione = 12;
constexpr std::size_t kPosizioneSomma = 8;

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t crc32c_sse42(const std::uint8_t* p, std::size_t n) {
  std::uint64_t crc = 0xFFFFFFFFu;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t parola = 0;
    std::memcpy(&parola, p, 8);
    crc = _mm_crc32_u64(crc, parola);
  }
  auto crc32 = static_cast<std::uint32_t>(crc);
  for (; n > 0; ++p, --n) crc32 = _mm_crc32_u8(crc32, *p);
  return ~crc32;
}

bool has_sse42() {
  static const bool ha = __builtin_cpu_supports("sse4.2");
  return ha;
}
#endif

}  // namespace

void stamp_checksum(std::span<std::uint8_t> pacchetto) {
  if (pacchetto.size() < kIntestazione) return;
  auto* somma = pacchetto.data() + kPosizioneSomma;
  std::memset(somma, 0, 4);
#if defined(__x86_64__)
  if (has_sse42()) {
    // Stored least significant byte first, as the stack's own does on this processor.
    const auto crc = crc32c_sse42(pacchetto.data(), pacchetto.size());
    for (int i = 0; i < 4; ++i) somma[i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return;
  }
#endif
  // The stack's own, already in the order the header wants it.
  const auto crc = usrsctp_crc32c(pacchetto.data(), pacchetto.size());
  std::memcpy(somma, &crc, 4);
}

}  // namespace qv::canale
