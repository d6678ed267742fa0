#pragma once
// Accepting a new session from an initial message: the sender's identity, the session built and
// proven against the delivery, the race between two sessions opened at once, all stored in the
// delivery's write transaction; beside it the marks other tasks wait on while it runs.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "ricezione/apertura.hpp"
#include "ricezione/mittente.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

// Released at the end of the opening, on every road.
class GuardieDellApertura {
 public:
  explicit GuardieDellApertura(Engine& engine) : engine_(&engine) {}
  GuardieDellApertura(const GuardieDellApertura&) = delete;
  GuardieDellApertura& operator=(const GuardieDellApertura&) = delete;
  ~GuardieDellApertura();

  // Counts the delivery as being opened and leaves its marker in the store.
  void mark_envelope_in_progress(const protocol::IdentityAddress& sender, const Uuid& device);
  // The pair's session is being replaced: sends to it wait.
  void guard_session_replacement(const protocol::IdentityAddress& sender, const Uuid& device);
  // Sends to the pair may seal again.
  void end_session_replacement();
  bool in_progress_marked() const { return consegna_.has_value(); }
  // Inside the delivery's write transaction, so that the marker goes with its commit.
  void drop_marker_in(store::Store& store);
  // That transaction committed: the release has no marker left to delete.
  void marker_gone_with_commit();
  // The replacement first, then the delivery mark.
  void release();

 private:
  Engine* engine_;
  std::optional<GuardiaDellaConsegna> consegna_;
  std::optional<GuardiaDellaSessione> sessione_;
};

// What the delivery's write took from an adoption: whether a session stored then was replaced,
// and the delivery as it opened on the session adopted.
struct AdozioneScritta {
  bool replaced = false;
  std::optional<ConsegnaGiaAperta> aperta{};
};

struct SessioneAccettata {
  bool old_session_kept = false;
  // Whether a session we replaced was still stored at the adoption.
  bool replaced = false;
  // The kept session's two ends.
  protocol::IdentityAddress self_address;
  protocol::IdentityPublic self_identity;
  protocol::IdentityAddress peer;
  protocol::IdentityPublic peer_identity;
  // A sender other than ourselves, checked, with the contact record to store.
  std::optional<MittenteNuovo> sender;
  // An adopted session's writes, for the delivery's write transaction to run before the message.
  // Empty when the stored session was kept, which is written at once.
  std::function<std::expected<AdozioneScritta, ClientError>(store::Store&)> store_with_delivery;

  void ends_of(const protocol::OneToOneSession& session) {
    self_address = session.self_address;
    self_identity = session.self_identity;
    peer = session.peer;
    peer_identity = session.peer_identity;
  }
};

inline constexpr std::string_view kHandshakeAccettato = "handshake_accettato";

[[nodiscard]] boost::asio::awaitable<std::expected<SessioneAccettata, ClientError>> accept_new_session(
    Engine& engine, const OpenRequest& request, const store::Identity& own, bool replaced, GuardieDellApertura& guards);

// Once the delivery's write committed: the new sender's `contact_added` event.
void announce_accepted_session(Engine& engine, const SessioneAccettata& accepted);

// The stored session stays and the new one is kept beside it as its losing state: only for the
// same peer under the same identity, so that the slot opens nothing the stored session could not.
bool keep_old_session(bool unanswered_and_older, const protocol::OneToOneSession& stored,
                      const protocol::OneToOneSession& fresh);

}  // namespace qv::client
