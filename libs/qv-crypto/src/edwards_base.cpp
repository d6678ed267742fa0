#include "edwards_montgomery.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace qv::crypto {
namespace {

using namespace field25519;

// Extended coordinates: x = X/Z, y = Y/Z, x y = T/Z.
struct Extended {
  Element x, y, z, t;
};

// A sum or double before its last multiplications: x = X/Z, y = Y/T.
struct Completed {
  Element x, y, z, t;
};

// An affine point as additions read it: y + x, y - x and 2 d x y.
struct Affine {
  Element y_plus_x, y_minus_x, xy_2d;
};

constexpr Key32 kBaseX = {0x1a, 0xd5, 0x25, 0x8f, 0x60, 0x2d, 0x56, 0xc9, 0xb2, 0xa7, 0x25,
                          0x95, 0x60, 0xc7, 0x2c, 0x69, 0x5c, 0xdc, 0xd6, 0xfd, 0x31, 0xe2,
                          0xa4, 0xc0, 0xfe, 0x53, 0x6e, 0xcd, 0xd3, 0x36, 0x69, 0x21};
constexpr Key32 kBaseY = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                          0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                          0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
// 2 d, d = -121665 / 121666.
constexpr Key32 kTwoD = {0x59, 0xf1, 0xb2, 0x26, 0x94, 0x9b, 0xd6, 0xeb, 0x56, 0xb1, 0x83,
                         0x82, 0x9a, 0x14, 0xe0, 0x00, 0x30, 0xd1, 0xf3, 0xee, 0xf2, 0x80,
                         0x8e, 0x19, 0xe7, 0xfc, 0xdf, 0x56, 0xdc, 0xd9, 0x06, 0x24};

Extended extended(const Completed& p) {
  return {mul(p.x, p.t), mul(p.y, p.z), mul(p.z, p.t), mul(p.x, p.y)};
}

// The sum of an extended point and an affine one, by the unified formulas: right for a double
// and for the neutral point too, which the table's making and a zero digit need.
Completed add(const Extended& p, const Affine& q) {
  const Element a = mul(add(p.y, p.x), q.y_plus_x);
  const Element b = mul(sub(p.y, p.x), q.y_minus_x);
  const Element c = mul(q.xy_2d, p.t);
  const Element d = add(p.z, p.z);
  return {sub(a, b), add(a, b), add(d, c), sub(d, c)};
}

// The double, from x, y and z alone.
Completed twice(const Extended& p) {
  const Element xx = square(p.x);
  const Element yy = square(p.y);
  const Element zz = square(p.z);
  const Element b = add(zz, zz);
  const Element aa = square(add(p.x, p.y));
  const Element y = add(yy, xx);
  const Element z = carried(sub(yy, xx));
  return {sub(aa, y), y, z, sub(b, z)};
}

Extended times_16(const Extended& p) {
  Extended out = p;
  for (int i = 0; i < 4; ++i) out = extended(twice(out));
  return out;
}

// Row i, entry j: (j + 1) 256^i B. Each 4-bit digit of a scalar picks one entry of a row.
using Table = std::vector<std::array<Affine, 8>>;

Affine affine(const Extended& p, const Element& inverse_z, const Element& two_d) {
  const Element x = mul(p.x, inverse_z), y = mul(p.y, inverse_z);
  return {carried(add(y, x)), carried(sub(y, x)), mul(mul(x, y), two_d)};
}

// Made once, from the base point itself: each row's base made affine by its own inversion, its
// multiples by additions of it, then all of them affine by one inversion.
Table make_table() {
  const Element x = from_bytes(kBaseX), y = from_bytes(kBaseY), two_d = from_bytes(kTwoD);
  Extended row_base{x, y, kOne, mul(x, y)};
  std::vector<Extended> points;
  for (std::size_t i = 0; i < 32; ++i) {
    const Affine addend = affine(row_base, invert(row_base.z), two_d);
    points.push_back(row_base);
    for (std::size_t j = 1; j < 8; ++j) points.push_back(extended(add(points.back(), addend)));
    for (int k = 0; k < 8; ++k) row_base = extended(twice(row_base));
  }
  std::vector<Element> inverse_z;
  for (const auto& p : points) inverse_z.push_back(p.z);
  invert_all(inverse_z);
  Table table(32);
  for (std::size_t k = 0; k < points.size(); ++k) table[k / 8][k % 8] = affine(points[k], inverse_z[k], two_d);
  return table;
}

const Table& table() {
  static const Table made = make_table();
  return made;
}

// All ones when a equals b, else zero.
std::uint64_t equal_mask(std::uint8_t a, std::uint8_t b) {
  const std::uint64_t x = a ^ b;
  return std::uint64_t{0} - ((x - 1) >> 63);
}

Affine select(const Affine& a, const Affine& b, std::uint64_t mask) {
  return {select(a.y_plus_x, b.y_plus_x, mask), select(a.y_minus_x, b.y_minus_x, mask), select(a.xy_2d, b.xy_2d, mask)};
}

// digit 256^i B for a digit in [-8, 8], reading every entry of row i.
Affine entry(const std::array<Affine, 8>& row, std::int8_t digit) {
  const auto negative = static_cast<std::uint8_t>(static_cast<std::uint8_t>(digit) >> 7);
  const auto magnitude = static_cast<std::uint8_t>(digit - ((-negative) & digit) * 2);
  Affine out{kOne, kOne, kZero};
  for (std::size_t j = 0; j < 8; ++j) out = select(out, row[j], equal_mask(magnitude, static_cast<std::uint8_t>(j + 1)));
  const Affine minus{out.y_minus_x, out.y_plus_x, negate(out.xy_2d)};
  return select(out, minus, std::uint64_t{0} - negative);
}

}  // namespace

EdwardsYZ edwards_base_multiple(const SecretKey32& clamped) {
  // The scalar in 64 signed digits of 4 bits, each in [-8, 8): the top one takes what carries
  // into it and stays at most 8, the scalar being below 2^255.
  std::array<std::int8_t, 64> digits;
  const auto scalar = clamped.view();
  for (std::size_t i = 0; i < 32; ++i) {
    digits[2 * i] = static_cast<std::int8_t>(scalar[i] & 15);
    digits[2 * i + 1] = static_cast<std::int8_t>(scalar[i] >> 4);
  }
  std::int8_t carry = 0;
  for (std::size_t i = 0; i < 63; ++i) {
    digits[i] = static_cast<std::int8_t>(digits[i] + carry);
    carry = static_cast<std::int8_t>((digits[i] + 8) >> 4);
    digits[i] = static_cast<std::int8_t>(digits[i] - carry * 16);
  }
  digits[63] = static_cast<std::int8_t>(digits[63] + carry);
  // The odd digits' sum times 16, then the even digits': 4 doublings in all.
  const Table& rows = table();
  Extended h{kZero, kOne, kOne, kZero};
  for (std::size_t i = 1; i < 64; i += 2) h = extended(add(h, entry(rows[i / 2], digits[i])));
  h = times_16(h);
  for (std::size_t i = 0; i < 64; i += 2) h = extended(add(h, entry(rows[i / 2], digits[i])));
  EdwardsYZ out{h.y, h.z};
  secure_wipe(digits.data(), digits.size());
  secure_wipe(&carry, sizeof carry);
  secure_wipe(&h, sizeof h);
  return out;
}

}  // namespace qv::crypto
