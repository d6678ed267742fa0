#pragma once
// The one error of the client's public interface. Its variants, codes, texts and parameters
// all follow from the rows of errori.def; nothing here names a variant by hand.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "qv/protocol/comune/error.hpp"
#include "qv/store/base/error.hpp"

namespace qv::client {

enum class Codice : std::uint8_t {
#define QV_ERRORE(nome, ...) nome,
#include "qv/client/errore/errori.def"
#undef QV_ERRORE
};

inline constexpr std::array kCampiDegliErrori = {
#define QV_ERRORE(nome, modello, campi, ...) std::string_view(campi),
#include "qv/client/errore/errori.def"
#undef QV_ERRORE
};

inline constexpr std::size_t kNumeroDegliErrori = kCampiDegliErrori.size();

// One field of an error, as the row's letter says: texts and names as text, every integer
// widened to 64 bits, flags, and the two wrapped errors.
using Campo = std::variant<std::string, std::uint64_t, bool, store::StoreError, protocol::ProtocolError>;

namespace detail {

template <class A>
consteval bool campo_accetta(char lettera) {
  using T = std::remove_cvref_t<A>;
  constexpr bool intero = std::unsigned_integral<T> && !std::same_as<T, bool>;
  switch (lettera) {
    case 't':
    case 'n': return std::is_convertible_v<A, std::string_view> || std::same_as<T, std::string>;
    case 'b': return intero && sizeof(T) <= 1;
    case 'h': return intero && sizeof(T) <= 2;
    case 'w': return intero && sizeof(T) <= 4;
    case 'q': return intero && sizeof(T) <= 8;
    case 'f': return std::same_as<T, bool>;
    case 'm': return std::same_as<T, store::StoreError>;
    case 'p': return std::same_as<T, protocol::ProtocolError>;
    default: return false;
  }
}

template <Codice C, class... A>
consteval bool campi_accettati() {
  constexpr std::string_view campi = kCampiDegliErrori[static_cast<std::size_t>(C)];
  if (campi.size() != sizeof...(A)) return false;
  [[maybe_unused]] std::size_t i = 0;
  return (campo_accetta<A>(campi[i++]) && ... && true);
}

template <class A>
Campo in_campo(A&& a) {
  using T = std::remove_cvref_t<A>;
  if constexpr (std::same_as<T, bool> || std::same_as<T, store::StoreError> ||
                std::same_as<T, protocol::ProtocolError>) {
    return Campo(std::forward<A>(a));
  } else if constexpr (std::unsigned_integral<T>) {
    return Campo(static_cast<std::uint64_t>(a));
  } else {
    return Campo(std::string(std::string_view(a)));
  }
}

}  // namespace detail

class ClientError {
 public:
  // Checked at compile time against the row's fields, e.g. make<Codice::server>(std::uint16_t{500}, "x").
  template <Codice C, class... A>
    requires(detail::campi_accettati<C, A...>())
  static ClientError make(A&&... campi) {
    ClientError e(C);
    (e.campi_.push_back(detail::in_campo(std::forward<A>(campi))), ...);
    return e;
  }

  // For fields known only at run time; none when they do not match the row.
  static std::optional<ClientError> with_fields(Codice codice, std::vector<Campo> campi);

  Codice codice() const { return codice_; }
  const std::vector<Campo>& campi() const { return campi_; }

  // The fields by their meaning; none for an error of another code.
  // A refusal by the service (`server`): its status and its message.
  std::optional<std::uint16_t> server_status() const;
  std::optional<std::string_view> server_message() const;
  // What kept the service out of reach (`rete`).
  std::optional<std::string_view> network_cause() const;
  // The wrapped error of `protocollo` and of `magazzino`.
  const protocol::ProtocolError* protocol_error() const;
  const store::StoreError* store_error() const;

  bool operator==(const ClientError&) const = default;

 private:
  explicit ClientError(Codice codice) : codice_(codice) {}

  Codice codice_;
  std::vector<Campo> campi_;
};

template <Codice C, class... A>
  requires(detail::campi_accettati<C, A...>())
ClientError errore(A&&... campi) {
  return ClientError::make<C>(std::forward<A>(campi)...);
}

// The row's own code (for `server` and the refusal, the one without the field's choice).
std::string_view codice_name(Codice codice);
std::optional<Codice> codice_by_name(std::string_view name);

std::string_view error_code(const ClientError& e);
std::string error_text(const ClientError& e);
std::vector<std::string> error_params(const ClientError& e);

// The address that the suspended-account text names.
std::string_view maker_contact();

// The status of a refusal by the service, 0 for any other error.
std::uint16_t http_status(const ClientError& e);

// The service could not be reached: `rete`, or `server` with 408, 425, 429 or 500 to 599.
bool is_unreachable(const ClientError& e);

// What a step of the engine returns.
template <class T>
using Result = std::expected<T, ClientError>;

}  // namespace qv::client

template <>
struct fmt::formatter<qv::client::ClientError> : fmt::formatter<std::string> {
  auto format(const qv::client::ClientError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(qv::client::error_text(e), ctx);
  }
};
