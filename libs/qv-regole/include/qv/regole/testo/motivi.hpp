#pragma once
// Reason codes and the detail pieces that the sentence of each may show.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regole {

// How a code's details are handled: kept for the log only, naming a person first, or
// alarming the user.
enum class Trattamento : std::uint8_t { Nessuno, AlDiario, NominaUnaPersona, Allarme };

struct CodiceDiErrore {
  std::string_view codice;
  std::uint8_t pezzi;
  Trattamento trattamento;
};

extern const std::array<CodiceDiErrore, 145> CODICI_DI_ERRORE;

struct ReasonSentence {
  std::vector<std::string> pezzi;
  bool al_diario = false;
  bool allarme = false;
  bool operator==(const ReasonSentence&) const = default;
};

// Nothing for a code not in the table.
std::optional<ReasonSentence> sentence_of_reason(std::string_view code, const std::vector<std::string>& dettagli,
                                                 const std::optional<std::string>& chi, std::string_view sconosciuto);
// The details with a raw person identifier in first place replaced by a readable name.
std::vector<std::string> reason_details(std::string_view code, const std::vector<std::string>& dettagli,
                                        const std::optional<std::string>& chi, std::string_view sconosciuto);
bool names_a_person(std::string_view code);
bool goes_to_log(std::string_view code);

}  // namespace qv::regole
