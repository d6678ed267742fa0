#include <type_traits>

#include "qv/chiamata/azioni/azioni.hpp"

namespace qv::chiamata {

namespace {

template <class E, class V>
struct EventoDi;
template <class E, class... Tipi>
struct EventoDi<E, std::variant<Tipi...>> : std::bool_constant<(std::is_same_v<E, Tipi> || ...)> {};

// The mesh knows these records too, but they come to it from its host, not from the window.
template <class E>
constexpr bool kDalSuoOspite = std::is_same_v<E, evento::ServerIceNuovi> ||
                               std::is_same_v<E, evento::ServerIcePerRichiesta> ||
                               std::is_same_v<E, evento::SvegliaScaduta>;

}  // namespace

std::optional<EventoDellaMaglia> evento_per_la_maglia(EventoDellaChiamata evento) {
  return std::visit(
      [](auto&& e) -> std::optional<EventoDellaMaglia> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (EventoDi<E, EventoDellaMaglia>::value && !kDalSuoOspite<E>) {
          return EventoDellaMaglia{std::move(e)};
        } else {
          return std::nullopt;
        }
      },
      std::move(evento));
}

}  // namespace qv::chiamata
