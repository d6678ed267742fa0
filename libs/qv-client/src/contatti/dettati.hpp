#pragma once
// Invites dictated aloud as nine digits. The dictating device seals an invite under a key that
// only the nine digits and its own secret scalar give (an oblivious evaluation over
// ristretto255); the typing device blinds the digits, has the dictating device evaluate them
// through the service, unblinds and opens. Each offer answers at most ten attempts during its
// five minutes.

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/ristretto.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::client {

inline constexpr std::size_t kMaxBustaDettataHex = 4'000;

// Eight digits, each from one random byte below 250, then their check digit.
std::string new_dictated_digits(RandomSource& random = system_random());
Bytes invito_dettato_aad(std::string_view id);

// The group element of the nine digits.
Key32 dictated_point(std::string_view digits);
// The seal key of both sides: the digits and the evaluated element N = k·P.
SecretKey32 dictated_seal_key(std::string_view digits, const Key32& evaluated);
Bytes seal_dictated_invite(const SecretKey32& key, std::string_view id, std::string_view invite_text);

struct OffertaDettata {
  std::string id;
  std::string digest;
  std::string cifre;
  SecretKey32 chiave_oprf;
  std::uint64_t scade_ms = 0;
  std::uint32_t tentativi = 0;
};

// This device's live offers, in memory only; every operation holds the table's own mutex.
class OfferteDettate {
 public:
  void add(OffertaDettata offerta);
  std::optional<CifreInCorso> current_dictation(std::uint64_t now_ms, std::uint64_t least_left_ms);
  std::optional<std::uint32_t> dictation_attempts_left(std::uint64_t now_ms);
  std::optional<Key32> evaluate_dictation_attempt(std::string_view id, const Key32& element, std::uint64_t now_ms);
  void remove_dictation(std::string_view id);
  // When the service reports the invite used.
  void remove_by_digest(std::string_view digest);

 private:
  void drop_dead(std::uint64_t now_ms);

  std::mutex mutex_;
  std::map<std::string, OffertaDettata, std::less<>> offerte_;
};

// What the dictating device answers to the service's request for an evaluation.
protocol::ClientFrame::CodiceValutato answer_dictated_evaluation(OfferteDettate& offerte,
                                                                 const protocol::ServerFrame::ValutaCodice& frame,
                                                                 std::uint64_t now_ms);

// The dictating side's first step: a new offer for the invite behind `digest`, its envelope
// sealed. The offer is in the table from here on; the caller removes it when the service does
// not take the envelope.
[[nodiscard]] std::expected<NuovoDettato, ClientError> new_dictation(OfferteDettate& offerte, std::string digest,
                                                       std::string_view invite_text, std::uint64_t now_ms,
                                                       RandomSource& random = system_random());

}  // namespace qv::client
