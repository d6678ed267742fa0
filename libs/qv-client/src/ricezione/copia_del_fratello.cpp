#include "qv/client/ricezione/copia_del_fratello.hpp"

namespace qv::client {

std::expected<std::optional<ClientEvent>, ClientError> apply_sibling_copy(Engine&, store::Store&,
                                                                          const protocol::IdentityAddress&,
                                                                          std::string_view,
                                                                          const protocol::MessageBody&,
                                                                          std::span<const std::string>,
                                                                          std::uint64_t, bool, bool) {
  return std::unexpected(errore<Codice::backup>("copia non ancora applicabile"));
}

}  // namespace qv::client
