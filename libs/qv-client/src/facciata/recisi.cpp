#include "qv/client/facciata/recisi.hpp"

#include "qv/client/client.hpp"

namespace qv::client {

std::expected<bool, ClientError> sever_contact(Client& client, std::string_view peer) {
  return sever_contact(client.engine(), peer);
}

std::expected<store::RestoreOutcome, ClientError> restore_severed(Client& client, std::string_view peer) {
  return restore_severed(client.engine(), peer);
}

std::expected<bool, ClientError> destroy_severed_now(Client& client, std::string_view peer) {
  return destroy_severed_now(client.engine(), peer);
}

std::expected<std::uint64_t, ClientError> expire_severed_command(Client& client) {
  return expire_severed_command(client.engine());
}

std::expected<std::vector<SeveredContact>, ClientError> contatti_recisi(Client& client) {
  return contatti_recisi(client.engine());
}

std::expected<std::optional<RecisoDellInvito>, ClientError> severed_of_invite(Client& client, std::string_view text) {
  return severed_of_invite(client.engine(), text);
}

std::expected<bool, ClientError> clear_chat(Client& client, std::string_view peer) {
  return clear_chat(client.engine(), peer);
}

std::expected<bool, ClientError> clear_group(Client& client, std::string_view group_id) {
  return clear_group(client.engine(), group_id);
}

}  // namespace qv::client
