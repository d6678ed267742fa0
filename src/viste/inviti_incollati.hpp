#pragma once
// Invites handed over as text: a link pasted or copied, nine digits read aloud, and the one
// invite the desktop keeps aside for a short while once the user checked it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop {

inline constexpr std::string_view kNessunInvitoDaParte = "nessun invito messo da parte";

// The judgement of a text being typed into the invite field.
struct CifreReggono {
  std::optional<std::string> strada;  // "cifre", "link" or none
  std::uint32_t quante = 0;
  bool reggono = false;
  std::optional<std::string> codice;
  bool cifre_accese = false;
  bool link_acceso = false;
  bool collegamento = false;
  bool di_gruppo = false;
  bool operator==(const CifreReggono&) const = default;
};

// "morvane://", or the service site's web address with the path /i or /g.
bool is_app_link_form(std::string_view testo);
// Up to 8,192 bytes, a text whose lower-cased form holds "qvg1" or "qvg2".
bool mentions_group_link(std::string_view testo);
// Nine ASCII digits whose check digit holds.
bool nine_digits_hold(std::string_view testo);

std::expected<std::string, client::ClientError> read_invite_text(std::string_view testo);
CifreReggono check_dictated_digits(std::string_view testo);
// The first word of the text that is a personal invite or a group link, as it stands; device
// links are never taken.
std::optional<std::string> find_invite_word(std::string_view testo);
// The judgement as the interface reads it, every key written.
protocol::json::Value cifre_reggono_json(const CifreReggono& c);

// The one invite set aside, keyed by the peer it leads to. Its text is overwritten with
// zeros whenever it leaves the slot, and never logged.
class InvitoMessoDaParte {
 public:
  using Orologio = std::function<std::chrono::steady_clock::time_point()>;
  explicit InvitoMessoDaParte(Orologio orologio = [] { return std::chrono::steady_clock::now(); });
  ~InvitoMessoDaParte();
  InvitoMessoDaParte(const InvitoMessoDaParte&) = delete;
  InvitoMessoDaParte& operator=(const InvitoMessoDaParte&) = delete;

  void set_invite_aside(std::string peer, std::string_view invito);
  // The invite when it was set aside for this very peer no more than 600 s ago; the slot is
  // empty afterwards either way.
  std::optional<std::string> take_invite_set_aside(std::string_view peer);
  bool forget_invito_messo_da_parte();
  std::expected<std::string, varco::Guaio> resolve_invite_to_accept(const std::optional<std::string>& testo,
                                                                    const std::optional<std::string>& peer);

 private:
  void empty_locked();

  Orologio orologio_;
  std::mutex mutex_;
  std::optional<std::string> peer_;
  std::string invito_;
  std::chrono::steady_clock::time_point messo_il_{};
};

// The process's slot, on the steady clock.
InvitoMessoDaParte& invito_messo_da_parte();

}  // namespace qv::desktop
