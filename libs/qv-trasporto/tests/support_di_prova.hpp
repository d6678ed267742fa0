#pragma once
// Shared pieces of the transport's tests: a resolver that sends every name to loopback, and
// DER from PEM.

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "qv/crypto/bytes.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/test/test_ca.hpp"
#include "qv/trasporto/nativo/risolutore.hpp"

namespace qv::trasporto::prova {

class RisolutoreLocale final : public RisolutoreDiNomi {
 public:
  boost::asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> risolvi(
      std::string, std::uint16_t porta) const override {
    co_return std::vector<IndirizzoDiRete>{{boost::asio::ip::make_address("127.0.0.1"), porta}};
  }
};

using qv::test::der_of_pem;

}  // namespace qv::trasporto::prova
