#pragma once
// Generated candidates and descriptions of every type and family, and the check that a text
// bound for the peer names no address of this PC.

#include <cstdint>
#include <random>
#include <string>

namespace qv::chiamata::prova {

// A candidate line ("candidate:..."), of a random type and family.
std::string candidato_a_caso(std::mt19937_64& caso);
// {"indice":..,"mid":..,"sdp":..} around a line.
std::string candidato_json(const std::string& riga, int indice = 0);
// A description with real addresses in c=, a=rtcp: and some candidate lines.
std::string sdp_a_caso(std::mt19937_64& caso);

// Whether a candidate line or a description could show the peer an address of ours: a
// candidate that is not a relay, a related address, or a c= or a=rtcp: address other than
// 0.0.0.0 or ::.
bool rivela_indirizzi(const std::string& testo);

}  // namespace qv::chiamata::prova
