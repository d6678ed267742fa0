#pragma once
// The account profile that peers see, and how a name set on another of the user's devices
// enters it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct Profilo {
  std::uint64_t versione = 0;
  std::optional<std::string> nome_mostrato;
  std::optional<AttachmentRef> foto;
  std::uint64_t foto_versione = 0;
  std::optional<std::string> foto_visibile_a;
  std::optional<std::vector<std::string>> tipi_dispositivi;
  // The name was set longer than its display form and is kept and announced cut: whoever shows
  // it marks the cut, though the name itself no longer tells. Last, so that the positional form
  // of older profiles still reads; older readers skip it.
  bool nome_tagliato = false;

  bool operator==(const Profilo&) const = default;
};

// A display name received from one of the user's own devices, merged into the local
// profile; none when the local profile stays as it is.
std::optional<Profilo> merge_profile_name(const Profilo& local, const Profilo& received);

}  // namespace qv::protocol

namespace qv::protocol::json {

// Every member may be left out; the writer leaves out what is none and a photo version of 0.
template <>
struct Record<Profilo> {
  static constexpr std::string_view expecting = "struct Profilo";
  static constexpr auto fields = Fields{
      field("versione", &Profilo::versione, defaulted),
      field("nome_mostrato", &Profilo::nome_mostrato, defaulted, omit_empty),
      field("foto", &Profilo::foto, defaulted, omit_empty),
      field("foto_versione", &Profilo::foto_versione, defaulted, omit_empty),
      field("foto_visibile_a", &Profilo::foto_visibile_a, defaulted, omit_empty),
      field("tipi_dispositivi", &Profilo::tipi_dispositivi, defaulted, omit_empty),
      field("nome_tagliato", &Profilo::nome_tagliato, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
