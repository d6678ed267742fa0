/*
 * Passes call signals for a person, a group member or a whole group to the engine's send
 * functions. Each goes through guarded_entry, which takes one step that yields a value or an error
 * and a second that receives the value and sends. Strings arrive by value and are moved along to
 * the send.
 */
#include "qv/client/facciata/segnali_chiamata.hpp"

#include <utility>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/client/invio.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// With a device, tranne false selects that device alone and tranne true selects all but that one.
// Without a device tranne has no effect.
DeviceSelector selector_for(const std::optional<Uuid>& device, bool tranne = false) {
  if (!device) return {};
  return {tranne ? DeviceSelector::Quali::TranneUno : DeviceSelector::Quali::Solo, *device};
}

}  // namespace

std::expected<void, ClientError> send_call_signal(Client& client, std::string_view peer, std::string call_id,
                                                  protocol::SegnaleChiamata passo, std::string dati,
                                                  std::optional<Uuid> device, bool tranne) {
  return guarded_entry(
      client,
      [&] { return facciata::nome_normalizzato(peer); },
      [&](std::string username) {
        // Passing the Engine picks the overload that does the sending; passing the Client would
        // call this function again.
        return send_call_signal(engine_of(client), std::move(username), std::move(call_id), passo, std::move(dati),
                                selector_for(device, tranne));
      });
}

std::expected<void, ClientError> send_group_member_call_signal(Client& client, std::string group_id,
                                                               std::string label, std::string call_id,
                                                               protocol::SegnaleChiamata passo, std::string dati,
                                                               std::optional<Uuid> device) {
  // There is no username to normalise here, so the first step yields a fixed true that the second
  // ignores.
  return guarded_entry(
      client, [] { return std::expected<bool, ClientError>{true}; },
      [&](bool) {
        // The selector is built without tranne, so a group signal cannot ask for all devices but
        // one.
        return send_group_call_signal(engine_of(client), std::move(group_id), std::move(label), std::move(call_id), passo,
                                      std::move(dati), selector_for(device));
      });
}

std::expected<void, ClientError> announce_group_call(Client& client, std::string group_id, std::string call_id,
                                                     std::uint8_t passo, bool video, bool schermo) {
  auto sent = guarded_entry(
      client, [] { return std::expected<bool, ClientError>{true}; },
      [&](bool) {
        PassoDellaChiamataDiGruppo step{std::move(group_id), std::move(call_id), passo, video, schermo, false};
        return announce_group_call(engine_of(client), std::move(step));
      });
  // Only the error is handed back; the value of a successful send is dropped.
  if (!sent) return std::unexpected(sent.error());
  return {};
}

}  // namespace qv::client
