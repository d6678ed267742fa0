#pragma once
// QR codes as the interface draws them: {"lato", "righe"}, one text of "0" and "1" per row.

#include <string_view>

#include "qv/protocol/json/value.hpp"
#include "qv/regole/quadretto/quadretto.hpp"

namespace qv::desktop {

protocol::json::Value quadretto_json(const regole::QrCode& qr);

// The reply of an invite: its web form with its QR code, or "il link non sta in un quadretto".
protocol::json::Value link_quadretto(std::string_view invito, bool chiave_dell_account);

}  // namespace qv::desktop
