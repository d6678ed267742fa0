#pragma once
// Session descriptions of a data-channel-only session (RFC 8841 over RFC 8839's ICE lines):
// the one application section, its ICE credentials, DTLS fingerprint and role, SCTP port,
// message size limit and candidates.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/canale/indirizzo.hpp"

namespace qv::canale {

enum class TipoCandidato : std::uint8_t { host, srflx, prflx, relay };

struct Candidato {
  std::string fondazione;
  std::uint32_t componente = 1;
  std::uint32_t priorita = 0;
  Indirizzo indirizzo;
  TipoCandidato tipo = TipoCandidato::host;
  std::optional<Indirizzo> correlato;

  // A UDP candidate with its priority and foundation worked out (RFC 8445, 5.1.2).
  static Candidato make(TipoCandidato tipo, const Indirizzo& indirizzo,
                        std::optional<Indirizzo> correlato = std::nullopt);
  // "candidate:..." with or without a leading "a="; none for TCP, names (such as mDNS
  // ".local" ones) and lines that do not parse.
  static std::optional<Candidato> parse(std::string_view line);
  // "candidate:..." without "a=".
  std::string line() const;
};

// The DTLS role a description offers or takes.
enum class SetupDtls : std::uint8_t { actpass, active, passive };

struct DescrizioneSdp {
  std::string ufrag;
  std::string pwd;
  // "sha-256" fingerprint: upper-case hex bytes joined by ":".
  std::string impronta;
  SetupDtls setup = SetupDtls::actpass;
  std::string mid = "0";
  std::uint16_t porta_sctp = 5000;
  // What the peer takes in one message; 65,536 when the line is absent.
  std::uint64_t dimensione_massima = 65536;
  std::vector<Candidato> candidati;
  std::uint64_t sessione = 0;

  std::string text() const;
};

// Refuses a description whose media sections are not exactly one data-channel section, or
// that lacks the ICE credentials or a sha-256 fingerprint.
std::expected<DescrizioneSdp, std::string> parse_sdp(std::string_view text);

// The lines of a description, split at LF, a CR before the LF dropped, each trimmed.
std::vector<std::string_view> sdp_lines(std::string_view text);

}  // namespace qv::canale
