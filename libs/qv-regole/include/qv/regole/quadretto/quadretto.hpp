#pragma once
// QR codes (ISO/IEC 18004, Model 2) drawn by ourselves: one data segment, the smallest
// version that holds it at the caller's level, and the mask with the lowest penalty.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::regole {

// Error-correction levels, in the order of their strength.
enum class LivelloQr : std::uint8_t { L, M, Q, H };

// The eight mask patterns, numbered as in the format information.
enum class MascheraQr : std::uint8_t { m0, m1, m2, m3, m4, m5, m6, m7 };

struct QrCode {
  // Row by row from the top, each row from the left; true is dark. No quiet zone.
  std::vector<std::vector<bool>> moduli;
  std::uint32_t versione = 0;  // 1 to 40
  std::uint8_t maschera = 0;   // 0 to 7

  std::uint32_t lato() const { return 4 * versione + 17; }
  bool operator==(const QrCode&) const = default;
};

// The text's UTF-8 bytes as a QR code, or nothing when no version up to 40 holds them at
// that level. Without a fixed mask the one with the lowest penalty is used (the lowest
// number among equals).
std::optional<QrCode> encode_qr(std::string_view testo, LivelloQr livello,
                                std::optional<MascheraQr> maschera_fissa = std::nullopt);

}  // namespace qv::regole
