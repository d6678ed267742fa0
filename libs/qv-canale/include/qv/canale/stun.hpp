#pragma once
// STUN messages (RFC 5389): the header, the attributes that connectivity checks and
// server-reflexive gathering use, short-term MESSAGE-INTEGRITY and FINGERPRINT.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/canale/indirizzo.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::canale {

enum class ClasseStun : std::uint8_t { richiesta = 0, indicazione = 1, successo = 2, errore = 3 };

inline constexpr std::uint16_t kMetodoBinding = 0x001;

namespace attributo_stun {
inline constexpr std::uint16_t kMappedAddress = 0x0001;
inline constexpr std::uint16_t kUsername = 0x0006;
inline constexpr std::uint16_t kMessageIntegrity = 0x0008;
inline constexpr std::uint16_t kErrorCode = 0x0009;
inline constexpr std::uint16_t kXorMappedAddress = 0x0020;
inline constexpr std::uint16_t kPriority = 0x0024;
inline constexpr std::uint16_t kUseCandidate = 0x0025;
inline constexpr std::uint16_t kSoftware = 0x8022;
inline constexpr std::uint16_t kFingerprint = 0x8028;
inline constexpr std::uint16_t kIceControlled = 0x8029;
inline constexpr std::uint16_t kIceControlling = 0x802A;
}  // namespace attributo_stun

using TransazioneStun = std::array<std::uint8_t, 12>;

class MessaggioStun {
 public:
  std::uint16_t metodo = 0;
  ClasseStun classe = ClasseStun::richiesta;
  TransazioneStun transazione{};

  // The first attribute of this type ahead of MESSAGE-INTEGRITY (what follows it, but the
  // FINGERPRINT, is not covered and so not believed).
  std::optional<ByteView> attribute(std::uint16_t tipo) const;
  bool has(std::uint16_t tipo) const { return attribute(tipo).has_value(); }
  std::optional<std::string> username() const;
  std::optional<Indirizzo> xor_mapped_address() const;
  std::optional<Indirizzo> mapped_address() const;
  // Class * 100 + number.
  std::optional<unsigned> error_code() const;
  std::optional<std::uint32_t> u32_attribute(std::uint16_t tipo) const;
  std::optional<std::uint64_t> u64_attribute(std::uint16_t tipo) const;

  // HMAC-SHA1 under `key` (for short-term credentials the password itself).
  bool integrity_verifies(ByteView key) const;
  bool fingerprint_verifies() const;

  const Bytes& raw() const { return raw_; }

 private:
  struct Voce {
    std::uint16_t tipo;
    std::size_t inizio;  // offset of the attribute's header
    std::size_t lunghezza;
  };
  friend std::optional<MessaggioStun> parse_stun(ByteView datagram);

  Bytes raw_;
  std::vector<Voce> voci_;
};

// A datagram that demultiplexes as STUN (first byte 0 to 3) and parses as a STUN message.
std::optional<MessaggioStun> parse_stun(ByteView datagram);
inline bool looks_like_stun(ByteView datagram) { return !datagram.empty() && datagram[0] <= 3; }

class CostruttoreStun {
 public:
  CostruttoreStun(std::uint16_t metodo, ClasseStun classe, const TransazioneStun& transazione);

  CostruttoreStun& add(std::uint16_t tipo, ByteView valore);
  CostruttoreStun& add_text(std::uint16_t tipo, std::string_view valore) {
    return add(tipo, as_bytes(valore));
  }
  CostruttoreStun& add_u32(std::uint16_t tipo, std::uint32_t valore);
  CostruttoreStun& add_u64(std::uint16_t tipo, std::uint64_t valore);
  CostruttoreStun& add_xor_address(std::uint16_t tipo, const Indirizzo& indirizzo);
  CostruttoreStun& add_error_code(unsigned codice, std::string_view motivo);
  CostruttoreStun& add_integrity(ByteView key);
  // Ends the message with FINGERPRINT and hands it over.
  Bytes finish_with_fingerprint();
  Bytes finish();

 private:
  void set_length(std::size_t body);
  Bytes out_;
};

}  // namespace qv::canale
