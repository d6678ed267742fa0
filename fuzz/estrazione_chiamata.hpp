#pragma once
// Drawing a call's inputs from a fuzz input, for the targets that step the calls: small numbers,
// flags, a choice among names, and texts taken from the peers' own descriptions and candidates,
// screen messages or the input's raw bytes. Past its end the input reads as zeros.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/chiamata/riduttore/stato.hpp"
#include "qv/protocol/chiamate/segnale_chiamata.hpp"
#include "qv/test/descrizioni_webrtcbin.hpp"
#include "qv/test/descrizioni_wrtc.hpp"

namespace qv::fuzz {

inline constexpr std::array<std::string_view, 3> kSchermi = {
    R"({"v":1,"capace":true})", R"({"v":1,"su":false,"seq":7})",
    R"({"v":1,"su":true,"seq":1,"neg":1,"mid":"s","offerta":"v=0\r\n"})"};

// Reads from the second byte on: the first is the target's own choice.
class Estrazione {
 public:
  Estrazione(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool finita() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool flag() { return (byte() & 1) != 0; }
  // Small numbers: connections, steps and timers are numbered from 1 in a call.
  std::uint64_t numero() { return byte() % 12; }
  template <std::size_t N>
  std::string da(const std::array<std::string_view, N>& scelte) {
    return std::string(scelte[byte() % N]);
  }
  std::string testo() {
    switch (byte() % 8) {
      case 0: return std::string(test::webrtcbin::kOfferta);
      case 1: return std::string(test::webrtcbin::kRisposta);
      case 2: return std::string(test::wrtc::kOfferta);
      case 3: return da(test::webrtcbin::kCandidatiDellOfferta);
      case 4: return da(test::wrtc::kCandidati);
      case 5: return da(kSchermi);
      default: return grezzo();
    }
  }
  // Up to as many of the input's next bytes as the byte before them says.
  std::string grezzo() {
    const std::size_t voluti = byte();
    const std::size_t n = std::min(voluti, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  std::optional<std::string> forse_testo() { return flag() ? std::optional(testo()) : std::nullopt; }
  protocol::SegnaleChiamata segnale() { return static_cast<protocol::SegnaleChiamata>(byte() % 7); }
  std::optional<chiamata::ServerIceNoti> server(std::uint64_t ora_ms) {
    if (flag()) return std::nullopt;
    return chiamata::ServerIceNoti{numero(), ora_ms / 1000 + (flag() ? 3600 : 0)};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 1;
};

}  // namespace qv::fuzz
