#include "qv/regole/quadretto/quadretto.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "quadretto/matrice.hpp"
#include "quadretto/reed_solomon.hpp"

namespace qv::regole {
namespace {

constexpr std::uint32_t kMinVersion = 1;
constexpr std::uint32_t kMaxVersion = 40;

// Indexed by level, then version (index 0 unused).
constexpr std::array<std::array<std::uint8_t, 41>, 4> kEccPerBlock = {{
    {0, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
}};
constexpr std::array<std::array<std::uint8_t, 41>, 4> kEccBlocks = {{
    {0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
}};

constexpr std::string_view kAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

enum class Modo : std::uint8_t { numeric = 1, alphanumeric = 2, byte = 4 };  // the mode indicators

class BitBuffer {
 public:
  void append(std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
  }
  void append(const BitBuffer& other) { bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end()); }
  std::size_t size() const { return bits_.size(); }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out(bits_.size() / 8);
    for (std::size_t i = 0; i < out.size() * 8; ++i)
      if (bits_[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return out;
  }

 private:
  std::vector<bool> bits_;
};

struct Segmento {
  Modo modo = Modo::byte;
  std::size_t caratteri = 0;  // characters, or bytes in byte mode
  BitBuffer dati;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alphanumeric(char c) { return kAlphanumeric.find(c) != std::string_view::npos; }
std::uint32_t alphanumeric_value(char c) { return static_cast<std::uint32_t>(kAlphanumeric.find(c)); }

Segmento make_segment(std::string_view testo) {
  Segmento segmento;
  segmento.caratteri = testo.size();
  if (!testo.empty() && std::ranges::all_of(testo, is_digit)) {
    segmento.modo = Modo::numeric;
    for (std::size_t i = 0; i < testo.size(); i += 3) {
      auto group = testo.substr(i, 3);
      std::uint32_t value = 0;
      for (char c : group) value = value * 10 + static_cast<std::uint32_t>(c - '0');
      segmento.dati.append(value, static_cast<int>(group.size() * 3 + 1));
    }
  } else if (std::ranges::all_of(testo, is_alphanumeric)) {
    // The empty text lands here: an alphanumeric segment of length 0.
    segmento.modo = Modo::alphanumeric;
    for (std::size_t i = 0; i < testo.size(); i += 2) {
      if (i + 1 < testo.size()) segmento.dati.append(alphanumeric_value(testo[i]) * 45 + alphanumeric_value(testo[i + 1]), 11);
      else segmento.dati.append(alphanumeric_value(testo[i]), 6);
    }
  } else {
    for (char c : testo) segmento.dati.append(static_cast<std::uint8_t>(c), 8);
  }
  return segmento;
}

// Every count that fits a version's capacity also fits its count field.
int count_width(Modo modo, std::uint32_t versione) {
  std::size_t band = versione <= 9 ? 0 : versione <= 26 ? 1 : 2;
  switch (modo) {
    case Modo::numeric: return std::array{10, 12, 14}[band];
    case Modo::alphanumeric: return std::array{9, 11, 13}[band];
    case Modo::byte: return std::array{8, 16, 16}[band];
  }
  return 16;
}

// The modules left for data and error correction once the function patterns are drawn.
std::size_t raw_data_modules(std::uint32_t versione) {
  std::size_t v = versione;
  std::size_t result = (16 * v + 128) * v + 64;
  if (v >= 2) {
    std::size_t alignments = v / 7 + 2;
    result -= (25 * alignments - 10) * alignments - 55;
    if (v >= 7) result -= 36;
  }
  return result;
}

std::size_t ecc_per_block(LivelloQr livello, std::uint32_t versione) {
  return kEccPerBlock[static_cast<std::size_t>(livello)][versione];
}
std::size_t ecc_blocks(LivelloQr livello, std::uint32_t versione) {
  return kEccBlocks[static_cast<std::size_t>(livello)][versione];
}
std::size_t data_codewords(LivelloQr livello, std::uint32_t versione) {
  return raw_data_modules(versione) / 8 - ecc_per_block(livello, versione) * ecc_blocks(livello, versione);
}

// Data codewords split into blocks, each followed by its error correction, then interleaved.
std::vector<std::uint8_t> add_ecc_and_interleave(const std::vector<std::uint8_t>& data, LivelloQr livello, std::uint32_t versione) {
  std::size_t blocks = ecc_blocks(livello, versione);
  std::size_t ecc = ecc_per_block(livello, versione);
  std::size_t raw = raw_data_modules(versione) / 8;
  std::size_t short_blocks = blocks - raw % blocks;
  std::size_t short_data = raw / blocks - ecc;

  auto divisor = detail::reed_solomon_divisor(ecc);
  std::vector<std::vector<std::uint8_t>> data_blocks;
  std::vector<std::vector<std::uint8_t>> ecc_of_blocks;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::size_t length = short_data + (i < short_blocks ? 0 : 1);
    std::span<const std::uint8_t> block(data.data() + offset, length);
    offset += length;
    data_blocks.emplace_back(block.begin(), block.end());
    ecc_of_blocks.push_back(detail::reed_solomon_remainder(block, divisor));
  }

  std::vector<std::uint8_t> out;
  out.reserve(raw);
  for (std::size_t i = 0; i <= short_data; ++i)
    for (const auto& block : data_blocks)
      if (i < block.size()) out.push_back(block[i]);
  for (std::size_t i = 0; i < ecc; ++i)
    for (const auto& block : ecc_of_blocks) out.push_back(block[i]);
  return out;
}

std::vector<std::uint8_t> data_stream(const Segmento& segmento, LivelloQr livello, std::uint32_t versione) {
  std::size_t capacity = data_codewords(livello, versione) * 8;
  BitBuffer bits;
  bits.append(static_cast<std::uint32_t>(segmento.modo), 4);
  bits.append(static_cast<std::uint32_t>(segmento.caratteri), count_width(segmento.modo, versione));
  bits.append(segmento.dati);
  bits.append(0, static_cast<int>(std::min<std::size_t>(4, capacity - bits.size())));
  bits.append(0, static_cast<int>((8 - bits.size() % 8) % 8));
  for (std::uint32_t pad = 0xEC; bits.size() < capacity; pad ^= 0xEC ^ 0x11) bits.append(pad, 8);
  return bits.bytes();
}

}  // namespace

std::optional<QrCode> encode_qr(std::string_view testo, LivelloQr livello, std::optional<MascheraQr> maschera_fissa) {
  auto segmento = make_segment(testo);
  std::uint32_t versione = kMinVersion;
  for (;; ++versione) {
    if (versione > kMaxVersion) return std::nullopt;
    std::size_t needed = 4 + static_cast<std::size_t>(count_width(segmento.modo, versione)) + segmento.dati.size();
    if (needed <= data_codewords(livello, versione) * 8) break;
  }

  detail::MatriceQr matrice(versione);
  detail::draw_function_patterns(matrice, livello);
  detail::draw_codewords(matrice, add_ecc_and_interleave(data_stream(segmento, livello, versione), livello, versione));

  MascheraQr maschera = MascheraQr::m0;
  if (maschera_fissa) {
    maschera = *maschera_fissa;
  } else {
    auto lowest = std::numeric_limits<std::uint32_t>::max();
    for (std::uint8_t m = 0; m < 8; ++m) {
      auto candidata = static_cast<MascheraQr>(m);
      auto score = detail::mask_penalty(matrice, livello, candidata);
      if (score < lowest) {
        lowest = score;
        maschera = candidata;
      }
    }
  }
  detail::apply_mask(matrice, maschera);
  detail::draw_format_bits(matrice, livello, maschera);

  QrCode qr;
  qr.versione = versione;
  qr.maschera = static_cast<std::uint8_t>(maschera);
  qr.moduli.assign(static_cast<std::size_t>(matrice.lato()), std::vector<bool>(static_cast<std::size_t>(matrice.lato())));
  for (int r = 0; r < matrice.lato(); ++r)
    for (int c = 0; c < matrice.lato(); ++c) qr.moduli[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = matrice.scuro(r, c);
  return qr;
}

}  // namespace qv::regole
