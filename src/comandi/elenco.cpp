/*
 * Maps five device-link and connection command names to their functions. The lookup is a linear
 * search, so the entries need no particular order, and an unknown name gives null.
 */
#include <algorithm>
#include <array>

#include "comandi/comandi.hpp"

namespace qv::desktop {
namespace {

struct Voce {
  std::string_view nome;
  Comando comando;
};

const auto& table() {
  // Static, so the pointers handed out by find_command stay valid after the call.
  static const auto tabella = std::to_array<Voce>({
      {"qv_client_complete_device_link", qv_client_complete_device_link},
      {"qv_client_connect", qv_client_connect},
      {"qv_client_is_registered", qv_client_is_registered},
      {"qv_client_prepare_device_link", qv_client_prepare_device_link},
      {"qv_device_link_fingerprint", qv_device_link_fingerprint},
  });
  return tabella;
}

}  // namespace

const Comando* find_command(std::string_view nome) {
  const auto& tabella = table();
  const auto voce = std::ranges::find(tabella, nome, &Voce::nome);
  return voce == tabella.end() ? nullptr : &voce->comando;
}

}  // namespace qv::desktop
