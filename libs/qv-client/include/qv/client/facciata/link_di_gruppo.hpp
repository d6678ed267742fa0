#pragma once
// The interface's entries for group links: making a group's link and taking it back, the seen
// withdrawal notice, the waiting room of a moved group, and, on the other side, a pasted link's
// preview, our own four-word code that others see in it, and the request to be let in.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi.hpp"

namespace qv::client {

class Client;

// What a pasted link leads to; the names are fit for display, empty when nothing is left.
struct GroupLinkPreview {
  std::string gruppo;
  std::string nome;
  std::string chi;
  std::string codice;
  // 0 for an invite that does not expire.
  std::uint64_t scade_ms = 0;
  bool scaduto = false;

  bool operator==(const GroupLinkPreview&) const = default;
};

// Writes nothing; an expired invite is told, not refused.
[[nodiscard]] std::expected<GroupLinkPreview, ClientError> group_link_preview(Client& client, std::string_view text);
// The inviter becomes a contact, our KeyPackages are published and the request goes out; the
// group's name as the link carries it. Nothing done is undone when a later step fails.
[[nodiscard]] std::expected<std::string, ClientError> join_group_with_link(Client& client, std::string_view text,
                                                                           std::uint64_t now_ms);
[[nodiscard]] std::expected<std::string, ClientError> codice_del_mio_gruppo(Client& client);

// The link in its web form; the text that holds the token is wiped.
[[nodiscard]] std::expected<std::string, ClientError> make_group_link(Client& client, std::string_view group_id,
                                                                      std::uint64_t now_ms);
[[nodiscard]] std::expected<void, ClientError> revoke_group_link(Client& client, std::string_view group_id);
[[nodiscard]] std::expected<void, ClientError> segna_link_ritirato_visto(Client& client, std::string_view group_id);
[[nodiscard]] std::expected<std::optional<gruppi::SalaDAttesa>, ClientError> leggi_sala_d_attesa(Client& client,
                                                                                          std::string_view group_id);
[[nodiscard]] std::expected<void, ClientError> chiudi_sala_d_attesa(Client& client, std::string_view group_id);

}  // namespace qv::client
