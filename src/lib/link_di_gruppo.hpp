#pragma once
// Group links reaching the desktop as text: accepted or refused with the reason the interface
// shows, read into the group and the invite inside, and the card shown before joining, whose
// digest the join must present again.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {

inline constexpr std::size_t kMaxTestoDiGruppo = 8192;

// A link text that holds a joining token, wiped when the scope that read it ends.
class TestoDaCancellare {
 public:
  explicit TestoDaCancellare(std::string& testo) : testo_(testo) {}
  TestoDaCancellare(const TestoDaCancellare&) = delete;
  TestoDaCancellare& operator=(const TestoDaCancellare&) = delete;
  ~TestoDaCancellare();

 private:
  std::string& testo_;
};

// The canonical "qvg1:" text; a link with a door is refused.
[[nodiscard]] std::expected<std::string, qv::client::ClientError> find_group_link_in_text(std::string_view testo);
// The decoded body, which holds the joining token, is wiped on every path.
[[nodiscard]] std::expected<protocol::GroupLink, qv::client::ClientError> read_group_link(std::string_view canonico);
// Cheap, for long pasted texts.
bool may_hold_group_link(std::string_view testo);

enum class LinkWeb : std::uint8_t { NonAccettabile, Altrui, Nostro };
LinkWeb classify_web_link(std::string_view testo);

// What the invite check tells of the inviter.
struct ControlloInvito {
  std::string codice;
  bool scaduto = false;
};

// The card; the digest of the last one built is remembered for the join.
varco::Oggetto group_link_card(const protocol::GroupLink& link, const ControlloInvito& controllo, std::string_view canonico,
                               bool gia_dentro, bool fra_le_richieste);
std::string card_digest(std::string_view canonico);
void remember_card_digest(std::string_view impronta);
// Only the card shown last, and only for its own link.
bool card_digest_matches(std::string_view canonico, std::string_view impronta);

}  // namespace qv::desktop
