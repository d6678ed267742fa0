#pragma once
// The one failure of the call library: an action name the window sent that no action has.

#include <string>

namespace qv::chiamata {

class ChiamataError {
 public:
  enum class Kind { AzioneSconosciuta };

  static ChiamataError azione_sconosciuta(std::string cosa) { return {Kind::AzioneSconosciuta, std::move(cosa)}; }

  Kind kind() const { return kind_; }
  // The name as the window sent it.
  const std::string& cosa() const { return cosa_; }
  std::string text() const { return "azione della chiamata sconosciuta: " + cosa_; }

 private:
  ChiamataError(Kind kind, std::string cosa) : kind_(kind), cosa_(std::move(cosa)) {}
  Kind kind_;
  std::string cosa_;
};

}  // namespace qv::chiamata
