/*
 * Offers the severing, restoring and destroying of contacts, and the clearing of chats, to holders
 * of a Client. Each entry unwraps the engine and returns the result of the Engine overload of the
 * same name, with no check, lock or error conversion added here.
 */
#include "qv/client/facciata/recisi.hpp"

#include "qv/client/client.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<bool, ClientError> sever_contact(Client& client, std::string_view peer) {
  // The overload is chosen by the first argument alone: passing client instead of its engine would
  // make the function call itself without end. The same holds for the other entries here.
  return sever_contact(engine_of(client), peer);
}

std::expected<store::RestoreOutcome, ClientError> restore_severed(Client& client, std::string_view peer) {
  return restore_severed(engine_of(client), peer);
}

std::expected<bool, ClientError> destroy_severed_now(Client& client, std::string_view peer) {
  return destroy_severed_now(engine_of(client), peer);
}

std::expected<std::uint64_t, ClientError> expire_severed_command(Client& client) {
  return expire_severed_command(engine_of(client));
}

std::expected<std::vector<SeveredContact>, ClientError> contatti_recisi(Client& client) {
  return contatti_recisi(engine_of(client));
}

std::expected<std::optional<RecisoDellInvito>, ClientError> invite_severed_contact(Client& client,
                                                                                   std::string_view text) {
  return invite_severed_contact(engine_of(client), text);
}

std::expected<bool, ClientError> clear_chat(Client& client, std::string_view peer) {
  return clear_chat(engine_of(client), peer);
}

std::expected<bool, ClientError> clear_group_chat(Client& client, std::string_view group_id) {
  return clear_group_chat(engine_of(client), group_id);
}

}  // namespace qv::client
