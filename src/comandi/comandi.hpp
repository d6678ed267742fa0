#pragma once
// The interface's commands that this program carries, each in a file of its own: one JSON
// reply per call, {"ok": ...} or the error object.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "nucleo/nucleo.hpp"

namespace qv::desktop {

using Comando = std::function<std::string(const std::shared_ptr<Nucleo>& nucleo, std::string_view argomenti)>;

// Null for a name this program does not carry.
const Comando* find_command(std::string_view nome);

std::string qv_client_connect(const std::shared_ptr<Nucleo>& nucleo, std::string_view argomenti);
std::string qv_client_is_registered(const std::shared_ptr<Nucleo>& nucleo, std::string_view argomenti);
std::string qv_client_prepare_device_link(const std::shared_ptr<Nucleo>& nucleo, std::string_view argomenti);
std::string qv_client_complete_device_link(const std::shared_ptr<Nucleo>& nucleo, std::string_view argomenti);
std::string qv_device_link_fingerprint(const std::shared_ptr<Nucleo>& nucleo, std::string_view argomenti);

}  // namespace qv::desktop
