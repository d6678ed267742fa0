#pragma once
// Log lines under an area's name. The names are what the lines print, and the readers of the
// logs and the tests match them, so an area keeps the name it always had.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/esecuzione/registro.hpp"

namespace qv::client {

using CampiDelRegistro = std::vector<std::pair<std::string, std::string>>;

class Annotatore {
 public:
  constexpr explicit Annotatore(std::string_view area) : area_(area) {}

  void operator()(esecuzione::Livello livello, std::string messaggio, CampiDelRegistro campi = {}) const {
    esecuzione::registra({livello, std::string(area_), std::move(messaggio), std::move(campi)});
  }
  // The logger has no debug level: routine work goes out as information.
  void operator()(std::string messaggio, CampiDelRegistro campi = {}) const {
    (*this)(esecuzione::Livello::Info, std::move(messaggio), std::move(campi));
  }
  // A failure, in the field "errore".
  void con_errore(esecuzione::Livello livello, std::string messaggio, const ClientError& e) const {
    (*this)(livello, std::move(messaggio), {{"errore", error_text(e)}});
  }
  void con_errore(esecuzione::Livello livello, std::string messaggio, std::string errore) const {
    (*this)(livello, std::move(messaggio), {{"errore", std::move(errore)}});
  }

  constexpr std::string_view area() const { return area_; }

 private:
  std::string_view area_;
};

// The engine's own name, which most areas print.
inline constexpr Annotatore kAnnotaMotore{"qv_client::engine"};

// Names that more than one area prints.
inline constexpr Annotatore kAnnotaStorieRete{"qv_client::storie::rete"};
inline constexpr Annotatore kAnnotaFotoProfilo{"qv_client::foto_profilo"};

namespace chiavi {
inline constexpr const Annotatore& annota = kAnnotaMotore;
}
namespace invio {
inline constexpr const Annotatore& annota = kAnnotaMotore;
}
namespace ricezione {
inline constexpr const Annotatore& annota = kAnnotaMotore;
}
namespace sessione {
inline constexpr const Annotatore& annota = kAnnotaMotore;
}
namespace dispositivi {
inline constexpr Annotatore annota{"qv_client::dispositivi"};
}

}  // namespace qv::client
