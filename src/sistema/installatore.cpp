#include "sistema/installatore.hpp"

#include <fmt/format.h>

namespace qv::desktop {

std::expected<void, std::string> InstallatoreSostituto::start_installer(std::string_view nome, ByteView) {
  return std::unexpected(fmt::format("{} e' un installatore per Windows: su questo sistema non parte", nome));
}

}  // namespace qv::desktop
