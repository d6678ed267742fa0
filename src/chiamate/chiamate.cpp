/*
 * Ties the two call cells to one connection table, picks which call's view is current and makes
 * the ids for new calls.
 */
#include "chiamate/chiamate.hpp"

#include <openssl/rand.h>

#include <array>
#include <string_view>

namespace qv::desktop {

Chiamate build_chiamate(std::shared_ptr<chiamate::CellaDellaChiamata> chiamata,
                        std::shared_ptr<chiamate::CellaDellaMaglia> maglia,
                        std::shared_ptr<chiamate::DepositoServerIce> server_ice,
                        std::shared_ptr<chiamate::FinestraCorrente> finestra) {
  auto tabella = std::make_shared<chiamate::TabellaDelleConnessioni>();
  chiamata->attach_table(tabella);
  maglia->attach_table(tabella);
  // The empty function keeps the refresh callable until a real one is set; calling an empty
  // std::function would throw.
  return Chiamate{std::move(chiamata), std::move(maglia), std::move(server_ice), std::move(finestra), std::move(tabella), [] {}};
}

namespace chiamate {

chiamata::CallView current_call_view(Chiamate& chiamate) {
  if (chiamate.maglia->attiva()) return mesh_call_view(*chiamate.maglia);
  return call_view_for_ui(*chiamate.chiamata);
}

void rinfresca_se_in_chiamata(Chiamate& chiamate) {
  if (current_call_view(chiamate).fase != "libera") chiamate.rinfresco_della_vista();
}

std::optional<std::string> nuovo_id_di_chiamata() {
  std::array<unsigned char, 16> byte{};
  // RAND_bytes reports success only with 1; on anything else no id is made from the zeroed array.
  if (RAND_bytes(byte.data(), static_cast<int>(byte.size())) != 1) return std::nullopt;
  // The high half becomes the version digit 4, the low half stays random: 0xAB turns into 0x4B.
  byte[6] = static_cast<unsigned char>((byte[6] & 0x0F) | 0x40);
  // The top two bits become binary 10, so this byte's first digit is 8, 9, A or B: 0xFF turns into
  // 0xBF.
  byte[8] = static_cast<unsigned char>((byte[8] & 0x3F) | 0x80);
  constexpr std::string_view kCifreDellId = "0123456789ABCDEF";
  std::string id;
  for (std::size_t i = 0; i < byte.size(); ++i) {
    // Dashes fall before bytes 4, 6, 8 and 10, giving 32 digits and 4 dashes, 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kCifreDellId[byte[i] >> 4];
    id += kCifreDellId[byte[i] & 0x0F];
  }
  return id;
}

}  // namespace chiamate
}  // namespace qv::desktop
