#pragma once
// What notifications and the call code ask of the core about a chat, a group, a call peer or
// this account's devices, and the call signals they hand it. A closed core or a failed lookup
// gives a fixed answer, so that a notice or a call decision never fails for it.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/client.hpp"
#include "nucleo/guaio.hpp"

namespace qv::desktop {

class Nucleo;

struct MessageNoticeFacts {
  std::string nome{};
  bool muted = false;
  bool blocked = false;
  bool richiesta = false;
  std::uint8_t decisione = 0;
  std::array<std::uint8_t, 2> dettaglio{};
  bool operator==(const MessageNoticeFacts&) const = default;
};

struct GroupNoticeFacts {
  std::string nome{};
  bool muted = false;
  bool operator==(const GroupNoticeFacts&) const = default;
};

struct CallPeerFacts {
  std::optional<std::string> chiave_invio{};
  bool gli_ho_scritto = false;
  bool richiesta_aperta = false;
  bool operator==(const CallPeerFacts&) const = default;
};

struct MembroInChiamata {
  std::string address{};
  std::string nome{};
  std::string etichetta{};
  bool operator==(const MembroInChiamata&) const = default;
};

struct GroupCallRoster {
  std::string nome{};
  std::vector<MembroInChiamata> membri{};
  std::uint32_t distinti = 0;
  bool operator==(const GroupCallRoster&) const = default;
};

struct DispositiviAttivi {
  bool listed = false;
  std::uint32_t altri = 0;  // listed devices other than this one that are not revoked
  bool operator==(const DispositiviAttivi&) const = default;
};

inline constexpr std::string_view kDispositivoNonValido = "identificatore di dispositivo non valido";

std::string notification_sender_name(const Nucleo& nucleo, std::string_view peer);
std::optional<MessageNoticeFacts> message_notice_facts(const Nucleo& nucleo, std::string_view peer,
                                                       std::uint8_t anteprima, std::uint64_t adesso_ms,
                                                       std::int32_t fuso_min);
// Whether a received call record's row is a missed call not looked at yet; a closed core or a
// failed read says no.
bool missed_call_unseen(const Nucleo& nucleo, std::int64_t riga);
std::optional<GroupNoticeFacts> group_notice_facts(const Nucleo& nucleo, std::string_view group_id,
                                                   std::uint64_t adesso_ms);
DispositiviAttivi other_active_devices(const Nucleo& nucleo);
// `dispositivo` may be empty: every device of the peer gets the signal. With `tranne`, every
// device but that one.
std::expected<void, Guaio> send_call_signal(const Nucleo& nucleo, std::string_view peer, std::string call_id,
                                            protocol::SegnaleChiamata passo, std::string dati,
                                            std::string_view dispositivo, bool tranne = false);
std::expected<void, Guaio> send_group_call_signal(const Nucleo& nucleo, std::string_view group_id,
                                                  std::string_view membro, std::string call_id,
                                                  protocol::SegnaleChiamata passo, std::string dati,
                                                  std::string_view dispositivo);
// Whether a call signal from the peer within the group may be acted on. A closed core, like a
// failed lookup, refuses: nothing is known that would allow it.
bool group_call_peer_allowed(const Nucleo& nucleo, std::string_view group_id, std::string_view peer);
std::vector<std::string> own_devices_in_group(const Nucleo& nucleo, std::string_view group_id);
std::optional<CallPeerFacts> call_peer_facts(const Nucleo& nucleo, std::string_view peer);
GroupCallRoster group_call_roster(const Nucleo& nucleo, std::string_view group_id);

}  // namespace qv::desktop
