#pragma once
// The stored key-transparency alarm, and the error every send answers while it is stored.

#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/json.hpp"

namespace qv::client {

struct AllarmeConservato {
  std::string codice;
  std::vector<std::string> pezzi;
};

}  // namespace qv::client

namespace qv::protocol::json {

template <>
struct Record<client::AllarmeConservato> {
  using A = client::AllarmeConservato;
  static constexpr std::string_view expecting = "struct AllarmeConservato";
  static constexpr auto fields = Fields{
      field("codice", &A::codice),
      field("pezzi", &A::pezzi),
  };
};

}  // namespace qv::protocol::json

namespace qv::client {

// Never fails: a stored value that does not read, or a code of no split view, blocks sends
// with `key_transparency` carrying the whole stored text.
ClientError stored_alarm_to_error(std::string_view stored);

}  // namespace qv::client
