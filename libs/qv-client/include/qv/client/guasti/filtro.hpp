#pragma once
// The scrubbing of fault reports: every text reduced to a fixed vocabulary or to a short text of
// a narrow character set, the report built from a panic, its fingerprint, and the check every
// report passes before the queue keeps it and again when the queue reads it back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/guasti/contesto.hpp"
#include "qv/protocol/servizio/rapporto.hpp"

namespace qv::client::guasti {

// Stands for a value that is missing or that its rule cannot make clean.
inline constexpr std::string_view kIgnoto = "?";
inline constexpr std::size_t kFrameMassimi = 64;
inline constexpr std::size_t kFrameDallaTraccia = 32;
inline constexpr std::size_t kFrameNellaFirma = 5;
inline constexpr std::size_t kRapportoMassimo = 31'744;

// Each rule gives the clean text or none; a text is clean under a rule that gives it back whole.
std::optional<std::string> scrub_path(std::string_view testo);
std::optional<std::string> scrub_binary_name(std::string_view testo);
std::optional<std::string> scrub_frame_id(std::string_view testo);
std::optional<std::string> scrub_class_name(std::string_view testo);
std::optional<std::string> scrub_method_name(std::string_view testo);
std::optional<std::string> version_text(std::string_view testo);

// `traccia` is the backtrace as text, each source position written `file: "PATH", line: N`.
// The panic's message never enters the report.
protocol::Rapporto report_from_panic(const ContestoDelDispositivo& contesto, std::string_view file,
                                     std::optional<std::uint32_t> riga, std::string_view traccia,
                                     std::uint64_t adesso_s);
// 32 lower-case hex digits.
std::string report_fingerprint(const protocol::Rapporto& rapporto);
bool is_clean_report(const protocol::Rapporto& rapporto);

}  // namespace qv::client::guasti
