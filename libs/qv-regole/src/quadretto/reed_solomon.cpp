#include "quadretto/reed_solomon.hpp"

namespace qv::regole::detail {
namespace {

std::uint8_t multiply(std::uint8_t x, std::uint8_t y) {
  unsigned product = 0;
  for (int i = 7; i >= 0; --i) {
    product = (product << 1) ^ ((product >> 7) * 0x11D);
    product ^= ((y >> i) & 1u) * x;
  }
  return static_cast<std::uint8_t>(product);
}

}  // namespace

std::vector<std::uint8_t> reed_solomon_divisor(std::size_t degree) {
  std::vector<std::uint8_t> result(degree);
  result[degree - 1] = 1;  // the polynomial 1
  std::uint8_t root = 1;
  for (std::size_t i = 0; i < degree; ++i) {
    // Multiply by (x - root).
    for (std::size_t j = 0; j < degree; ++j) {
      result[j] = multiply(result[j], root);
      if (j + 1 < degree) result[j] ^= result[j + 1];
    }
    root = multiply(root, 0x02);
  }
  return result;
}

std::vector<std::uint8_t> reed_solomon_remainder(std::span<const std::uint8_t> data, std::span<const std::uint8_t> divisor) {
  std::vector<std::uint8_t> result(divisor.size());
  for (auto byte : data) {
    std::uint8_t factor = byte ^ result.front();
    result.erase(result.begin());
    result.push_back(0);
    for (std::size_t i = 0; i < result.size(); ++i) result[i] ^= multiply(divisor[i], factor);
  }
  return result;
}

}  // namespace qv::regole::detail
