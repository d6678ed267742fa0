#pragma once
// What direct delivery keeps for each contact (by the contact's address text): the proximity
// keys in use and the one before, and the contact's device list as last read.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/vicinanza.hpp"

namespace qv::protocol {

// A proximity key that was replaced, still accepted until `fino_ms`.
struct Precedente {
  ChiaveDiVicinanza chiave;
  std::uint64_t fino_ms = 0;

  bool operator==(const Precedente&) const = default;
};

struct DiUnContatto {
  std::optional<ChiaveDiVicinanza> corrente;
  std::optional<Precedente> precedente;
  std::optional<std::uint64_t> elenco_letto_ms;
  // The signed device list as the JSON text it was read in.
  std::optional<std::string> elenco;

  bool operator==(const DiUnContatto&) const = default;
};

// The account's own side on this device: whether direct delivery is on, its proximity key and
// the one before, the peers excluded from it and readmitted since, by address text.
struct Mia {
  bool acceso = true;
  std::optional<ChiaveDiVicinanza> corrente;
  std::optional<Precedente> precedente;
  std::map<std::string, std::uint64_t> esclusi;
  // Made by this device alone: it yields to a sibling's recent key covering the same peers.
  bool provvisoria = false;
  std::set<std::string> da_ridare;
  std::map<std::string, std::uint64_t> riammessi;

  bool operator==(const Mia&) const = default;
};

struct DeiContatti {
  std::map<std::string, DiUnContatto> per;

  bool operator==(const DeiContatti&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<Precedente> {
  static constexpr std::string_view expecting = "struct Precedente";
  static constexpr auto fields = Fields{
      field("chiave", &Precedente::chiave),
      field("fino_ms", &Precedente::fino_ms),
  };
};

// Every member may be missing, in the array form too.
template <>
struct Record<DiUnContatto> {
  static constexpr std::string_view expecting = "struct DiUnContatto";
  static constexpr auto fields = Fields{
      field("corrente", &DiUnContatto::corrente, defaulted),
      field("precedente", &DiUnContatto::precedente, defaulted),
      field("elenco_letto_ms", &DiUnContatto::elenco_letto_ms, defaulted),
      field("elenco", &DiUnContatto::elenco, defaulted),
  };
};

template <>
struct Record<Mia> {
  static constexpr std::string_view expecting = "struct Mia";
  static constexpr auto fields = Fields{
      field("acceso", &Mia::acceso, defaulted),
      field("corrente", &Mia::corrente, defaulted),
      field("precedente", &Mia::precedente, defaulted),
      field("esclusi", &Mia::esclusi, defaulted),
      field("provvisoria", &Mia::provvisoria, defaulted, omit_empty),
      field("da_ridare", &Mia::da_ridare, defaulted, omit_empty),
      field("riammessi", &Mia::riammessi, defaulted, omit_empty),
  };
};

template <>
struct Record<DeiContatti> {
  static constexpr std::string_view expecting = "struct DeiContatti";
  static constexpr auto fields = Fields{field("per", &DeiContatti::per, defaulted)};
};

}  // namespace qv::protocol::json
