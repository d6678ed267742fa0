/*
 * Wraps a shared Client and answers each question by asking the wrapped one, handing back its
 * value or its Guaio unchanged. A derived class can override one method and leave the others
 * reaching the wrapped client.
 */
#pragma once
// The engine's handle passed straight through, for tests that make one of its questions break
// off as a dying worker would.

#include <memory>
#include <utility>

#include "nucleo/client.hpp"

namespace qv::desktop::test {

class ClientCheInoltra : public Client {
 public:
  // vero must not be null, since the methods dereference it with no check.
  explicit ClientCheInoltra(std::shared_ptr<Client> vero) : vero_(std::move(vero)) {}
  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override { return vero_->read_staccato(); }
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { return vero_->discrezione_new_code_epoch(); }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override {
    return vero_->chat_hidden_or_locked(peer);
  }
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override { return vero_->groups_list(); }
  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view group_id,
                                                                            std::optional<CursoreDiGruppo> cursore,
                                                                            std::uint32_t limite) override {
    return vero_->group_messages_page(group_id, cursore, limite);
  }
  // This is the wrapped handle's own raw pointer, so calls made through it do not pass through a
  // derived class's overrides.
  qv::client::Client* client() override { return vero_->client(); }

 private:
  std::shared_ptr<Client> vero_;
};

}  // namespace qv::desktop::test
