#pragma once
// The application log: one line to standard error and appended to `registro.txt`, which
// moves to `registro.vecchio.txt` beside it once it has reached 64 KiB.

#include <filesystem>
#include <mutex>
#include <string_view>

#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop {

class Registro {
 public:
  Registro(std::filesystem::path file, std::filesystem::path vecchio, const esecuzione::Orologio& orologio);
  void scrivi(std::string_view messaggio);

 private:
  std::mutex mutex_;
  std::filesystem::path file_;
  std::filesystem::path vecchio_;
  const esecuzione::Orologio* orologio_;
};

}  // namespace qv::desktop
