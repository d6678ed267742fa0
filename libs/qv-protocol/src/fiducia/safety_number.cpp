#include "qv/protocol/fiducia/safety_number.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "uno_a_uno/identity_bytes.hpp"

namespace qv::protocol {
namespace {

constexpr std::string_view kLabelSafetyNumber = "morvane/v1/safety-number";
constexpr int kRounds = 5200;
constexpr std::size_t kChunks = 6;
constexpr std::size_t kChunk = 5;
constexpr std::uint64_t kGroupModulus = 100'000;

// Halves already worked out, by address and key: a first contact shows its number in several
// places, and our own half is the same in every number. A half being worked out is waited for,
// not worked out a second time beside it: a first contact starts its half ahead, on another
// thread, while its sessions are opened.
constexpr std::size_t kHalvesKept = 256;

struct Halves {
  std::mutex lock;
  std::condition_variable worked_out;
  // Empty while a thread works the half out.
  std::unordered_map<std::string, std::optional<std::string>> by_key;
};

void keep(Halves& kept, const std::string& key, std::optional<std::string> half) {
  std::lock_guard guard(kept.lock);
  if (!half) {
    kept.by_key.erase(key);
  } else {
    if (kept.by_key.size() >= kHalvesKept) std::erase_if(kept.by_key, [](const auto& entry) { return entry.second.has_value(); });
    kept.by_key.insert_or_assign(key, std::move(half));
  }
  kept.worked_out.notify_all();
}

Halves& halves() {
  static Halves kept;
  return kept;
}

std::string compute_half(const std::string& text, ByteView k) {
  const Digest32 h =
      crypto::sha256_chain(crypto::sha256_of_parts({as_bytes(kLabelSafetyNumber), as_bytes(text), k}), k, kRounds - 1);
  std::string out;
  ByteReader in(h);
  for (std::size_t i = 0; i < kChunks; ++i) {
    const ByteView bytes = *in.take(kChunk);
    std::uint64_t chunk = 0;
    for (std::uint8_t b : bytes) chunk = chunk << 8 | b;
    out += fmt::format("{:05}", chunk % kGroupModulus);
  }
  return out;
}

}  // namespace

std::string safety_number_half(const IdentityAddress& address, const IdentityPublic& identity) {
  const std::string text = address_to_text(address);
  const auto k = identity_bytes(identity);
  std::string key = text;
  key.push_back('\0');
  key.append(k.begin(), k.end());
  auto& kept = halves();
  {
    std::unique_lock guard(kept.lock);
    auto it = kept.by_key.end();
    kept.worked_out.wait(guard, [&] {
      it = kept.by_key.find(key);
      return it == kept.by_key.end() || it->second.has_value();
    });
    if (it != kept.by_key.end()) return *it->second;
    kept.by_key.emplace(key, std::nullopt);
  }
  std::optional<std::string> half;
  try {
    half = compute_half(text, k);
  } catch (...) {
    keep(kept, key, std::nullopt);
    throw;
  }
  keep(kept, key, half);
  return *half;
}

std::string safety_number(const IdentityAddress& a, const IdentityPublic& identity_a, const IdentityAddress& b,
                          const IdentityPublic& identity_b) {
  std::string half_a = safety_number_half(a, identity_a);
  std::string half_b = safety_number_half(b, identity_b);
  return half_a <= half_b ? half_a + half_b : half_b + half_a;
}

std::string group_by_five(std::string_view text) {
  std::string out;
  for (std::size_t start = 0; start < text.size(); start += kChunk) {
    if (start != 0) out += ' ';
    out += text.substr(start, kChunk);
  }
  return out;
}

std::string door_key_digest_hex(const Key32& key) { return to_hex(crypto::sha256(key)); }

}  // namespace qv::protocol
