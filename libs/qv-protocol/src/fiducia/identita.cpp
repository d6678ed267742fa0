/*
 * Decides whether a signed list of names may replace the one a registry holds, and answers
 * questions about the list in force. An offered list passes through frame, signatures, body,
 * content rules, version and kept revocations in that order, and the registry changes only after
 * the last check. Pins and health are worked out on demand from the current list, less whatever
 * the current or the base list revokes.
 */
#include "qv/protocol/fiducia/identita.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "fiducia/identita_corpo.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/signature.hpp"

namespace qv::protocol {
namespace {

constexpr std::string_view kLabelElenco = "morvane/v1/identita/elenco-dei-nomi";
// Thirty days in seconds: 30 * 86,400 = 2,592,000.
constexpr std::uint64_t kTrentaGiorni = 2'592'000;
constexpr std::size_t kMaxDeleghe = 64;
constexpr std::size_t kMaxImpronta = 64;
constexpr std::size_t kMaxNome = 253;
constexpr std::size_t kMaxEtichetta = 63;
constexpr std::size_t kMaxMacchina = 64;


bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > kMaxEtichetta) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::ranges::all_of(label, name_character);
}

// Cuts the name at each dot and checks every piece. A leading, trailing or doubled dot leaves an
// empty piece, which valid_label refuses, so "a..b" and "a.b." fail while a single label without
// dots passes.
bool valid_host_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNome) return false;
  std::size_t start = 0;
  while (true) {
    const auto dot = name.find('.', start);
    if (!valid_label(name.substr(start, dot == std::string_view::npos ? dot : dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Looser than a host label: a hyphen may stand at either end, and a dot is not allowed.
bool valid_machine(std::string_view name) {
  return !name.empty() && name.size() <= kMaxMacchina && std::ranges::all_of(name, name_character);
}

// A SHA-256 digest has exactly 32 bytes. Other kinds are not interpreted, so only a range of 1 to
// 64 bytes is asked of them.
bool fingerprint_fits(const TipoDelega& tipo, ByteView impronta) {
  if (tipo.is_spki_sha256()) return impronta.size() == 32;
  return !impronta.empty() && impronta.size() <= kMaxImpronta;
}

// The kind is part of the identity: equal bytes under two kinds are two different fingerprints.
bool same_fingerprint(const TipoDelega& a, ByteView ia, const TipoDelega& b, ByteView ib) {
  return a == b && std::ranges::equal(ia, ib);
}

bool revokes(const ElencoDeiNomi& list, const TipoDelega& tipo, ByteView impronta) {
  return std::ranges::any_of(list.revoche, [&](const Revoca& r) { return same_fingerprint(r.tipo, r.impronta, tipo, impronta); });
}

std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  // std::unique drops only neighbours that are equal, so the sort must come first.
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Key32 placeholder_fingerprint(std::string_view machine) {
  return crypto::sha256(as_bytes(fmt::format("morvane/v1/identita/impronta-segnaposto/{}", machine)));
}

}  // namespace

std::string RifiutoDellElenco::text() const {
  switch (kind) {
    case Kind::MalFormato: return fmt::format("elenco dei nomi mal formato: {}", detail);
    case Kind::FirmaNonValida: return "firma dell'elenco dei nomi non valida";
    case Kind::RadiceSconosciuta: return "elenco dei nomi firmato da una radice sconosciuta";
    case Kind::NonPiuAlta:
      return fmt::format("elenco dei nomi alla versione {}, non piu alta della {}", offerta, tenuta);
    case Kind::DimenticaRevoca: return "l'elenco dei nomi dimentica una revoca";
  }
  return {};
}

Bytes name_list_signed_bytes(ByteView body) {
  ByteWriter out;
  // The label in front keeps a signature made for a name list from passing for another message
  // signed with the same key.
  out.text(kLabelElenco).bytes(body);
  return out.finish();
}

// One good signature from an accepted root is enough. Pairs whose key is unknown or excluded are
// skipped, but a bad signature under an accepted root refuses the whole list, even if another pair
// has already verified.
std::expected<void, RifiutoDellElenco> verify_name_list_signatures(const ElencoFirmato& frame,
                                                                   std::span<const RadiceDellElenco> roots) {
  if (frame.firme.empty() || roots.empty()) return std::unexpected(RifiutoDellElenco::radice_sconosciuta());
  const Bytes message = name_list_signed_bytes(frame.corpo);
  bool verified = false;
  for (const auto& pair : frame.firme) {
    auto root = std::ranges::find_if(roots, [&](const RadiceDellElenco& r) { return !r.esclusa && r.chiave == pair.chiave; });
    if (root == roots.end()) continue;
    if (!crypto::verifying_key_from_bytes(pair.chiave) ||
        !crypto::verify_signature(pair.chiave, message, pair.firma)) {
      return std::unexpected(RifiutoDellElenco::firma_non_valida());
    }
    verified = true;
  }
  // Reached without a match when every pair was skipped, which is reported as an unknown root and
  // not as a bad signature.
  if (!verified) return std::unexpected(RifiutoDellElenco::radice_sconosciuta());
  return {};
}

std::expected<void, ElencoMalFormato> check_name_list(const ElencoDeiNomi& list) {
  if (list.versione == 0) return mal_formato("versione zero");
  if (list.scade < list.emesso) return mal_formato("scadenza prima dell'emissione");
  if (list.nomi_di_servizio.empty()) return mal_formato("nessun nome di servizio");
  // Shared by both lists, so a machine name that repeats a service name is refused too. The views
  // point into list, which outlives them.
  std::vector<std::string_view> seen;
  for (const auto* names : {&list.nomi_di_servizio, &list.nomi_delle_macchine}) {
    for (const auto& name : *names) {
      if (!valid_host_name(name)) return mal_formato("nome non valido");
      if (std::ranges::find(seen, name) != seen.end()) return mal_formato("nome ripetuto");
      seen.push_back(name);
    }
  }
  if (list.deleghe.size() > kMaxDeleghe) return mal_formato("troppe deleghe");
  for (std::size_t i = 0; i < list.deleghe.size(); ++i) {
    const auto& d = list.deleghe[i];
    if (!fingerprint_fits(d.tipo, d.impronta)) return mal_formato("lunghezza dell'impronta");
    if (!valid_machine(d.macchina)) return mal_formato("macchina non valida");
    if (d.rinnovo < d.emessa) return mal_formato("rinnovo prima dell'emissione");
    // Compares only with earlier entries, so each pair is tested once: at most 64 * 63 / 2 = 2016
    // comparisons.
    for (std::size_t j = 0; j < i; ++j) {
      if (same_fingerprint(list.deleghe[j].tipo, list.deleghe[j].impronta, d.tipo, d.impronta)) {
        return mal_formato("delega ripetuta");
      }
    }
  }
  // A revocation need not match a listed delegation; only its own shape and its uniqueness are
  // checked.
  for (std::size_t i = 0; i < list.revoche.size(); ++i) {
    const auto& r = list.revoche[i];
    if (!fingerprint_fits(r.tipo, r.impronta)) return mal_formato("lunghezza dell'impronta");
    for (std::size_t j = 0; j < i; ++j) {
      if (same_fingerprint(list.revoche[j].tipo, list.revoche[j].impronta, r.tipo, r.impronta)) {
        return mal_formato("revoca ripetuta");
      }
    }
  }
  return {};
}

std::expected<ElencoDeiNomi, ElencoMalFormato> read_name_list_body(ByteView body) {
  QV_TRY(auto list, decode_name_list_body(body));
  QV_TRY_VOID(check_name_list(list));
  return list;
}

RegistroDeiNomi registry_from_list(ElencoDeiNomi list) { return RegistroDeiNomi(std::move(list)); }

std::expected<Accolto, RifiutoDellElenco> accept_signed_name_list(RegistroDeiNomi& registry, ByteView bytes,
                                                                  std::span<const RadiceDellElenco> roots) {
  auto frame = read_signed_frame(bytes);
  if (!frame) return std::unexpected(RifiutoDellElenco::mal_formato(frame.error()));
  // Checked on the raw body bytes before they are decoded, so only a body signed by an accepted
  // root reaches the decoder.
  QV_TRY_VOID(verify_name_list_signatures(*frame, roots));
  auto list = read_name_list_body(frame->corpo);
  if (!list) return std::unexpected(RifiutoDellElenco::mal_formato(list.error()));
  const ElencoDeiNomi& held = registry.corrente_;
  // An equal version is refused as well: with 5 held, 4 and 5 are turned down and 6 goes on. A
  // list already accepted therefore cannot be applied twice.
  if (list->versione <= held.versione) {
    return std::unexpected(RifiutoDellElenco::non_piu_alta(list->versione, held.versione));
  }
  // Revocations only accumulate. A newer list that leaves one out is refused, even though its
  // signature and version are good.
  for (const auto& r : held.revoche) {
    if (!revokes(*list, r.tipo, r.impronta)) return std::unexpected(RifiutoDellElenco::dimentica_revoca());
  }
  // Both values must be taken before the assignment below, because held refers to the very list
  // that it overwrites.
  const auto pinned_before = pinned_fingerprints(registry);
  // Comparing sizes is enough: every held revocation is known to be present and the new list has
  // no repeats, so a larger count means a new one.
  const bool more_revocations = list->revoche.size() > held.revoche.size();
  registry.corrente_ = std::move(*list);
  registry.firmati_ = Bytes(bytes.begin(), bytes.end());
  return Accolto{more_revocations, pinned_before != pinned_fingerprints(registry)};
}

// The base list is asked too, so what it revokes stays revoked whatever the current list says.
bool is_revoked(const RegistroDeiNomi& registry, const TipoDelega& tipo, ByteView impronta) {
  return revokes(registry.corrente(), tipo, impronta) || revokes(registry.base(), tipo, impronta);
}

std::vector<Key32> pinned_fingerprints(const RegistroDeiNomi& registry) {
  std::vector<Key32> out;
  for (const auto& d : registry.corrente().deleghe) {
    // The size is tested here as well because a registry built through registry_from_list has not
    // been through check_name_list, and the copy below needs exactly 32 bytes.
    if (!d.tipo.is_spki_sha256() || d.impronta.size() != 32 || is_revoked(registry, d.tipo, d.impronta)) continue;
    Key32 fingerprint;
    std::ranges::copy(d.impronta, fingerprint.begin());
    out.push_back(fingerprint);
  }
  // Sorted and without repeats, so that comparing two results in accept_signed_name_list shows a
  // change of the set and not of the order.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

SaluteDellElenco name_list_health(const RegistroDeiNomi& registry, std::uint64_t now_s) {
  const auto& list = registry.corrente();
  SaluteDellElenco out;
  // Stops at the largest value instead of wrapping; a wrapped horizon would be small and would
  // hide delegations that are due.
  const std::uint64_t horizon =
      now_s > std::numeric_limits<std::uint64_t>::max() - kTrentaGiorni ? std::numeric_limits<std::uint64_t>::max()
                                                                         : now_s + kTrentaGiorni;
  for (const auto& d : list.deleghe) {
    if (is_revoked(registry, d.tipo, d.impronta)) continue;
    // With rinnovo at 10,000,000, a delegation is reported as due from 7,408,000, when the horizon
    // reaches it, and as expired from 10,000,000 itself. It is never in both groups.
    if (now_s >= d.rinnovo) {
      out.deleghe_scadute.push_back(d.macchina);
    } else if (horizon >= d.rinnovo) {
      out.deleghe_da_rinnovare.push_back(d.macchina);
    }
  }
  out.deleghe_scadute = sorted_unique(std::move(out.deleghe_scadute));
  out.deleghe_da_rinnovare = sorted_unique(std::move(out.deleghe_da_rinnovare));
  out.versione = list.versione;
  out.elenco_scaduto = now_s >= list.scade;
  // The first test guards the unsigned subtraction, which would wrap to a huge age for a list
  // issued in the future. Exactly thirty days is not yet frozen.
  out.congelato = now_s > list.emesso && now_s - list.emesso > kTrentaGiorni;
  return out;
}

ElencoDeiNomi builtin_name_list() {
  constexpr std::uint64_t kEmesso = 1'794'355'200;
  constexpr std::uint64_t kScade = 1'825'891'200;
  constexpr std::uint64_t kRinnovo = 1'809'993'600;
  ElencoDeiNomi list;
  // With this list held, a signed one needs version 2 or more to be accepted.
  list.versione = 1;
  list.emesso = kEmesso;
  list.scade = kScade;
  list.nomi_di_servizio = {"servizio.morvane.invalid", "servizio-due.morvane.invalid", "servizio-tre.morvane.invalid"};
  list.nomi_delle_macchine = {"macchina-uno.morvane.invalid", "macchina-due.morvane.invalid"};
  for (std::string_view machine :
       {"principale", "principale-scorta", "riserva", "riserva-scorta", "tessaldino", "tessaldino-scorta"}) {
    const Key32 fingerprint = placeholder_fingerprint(machine);
    list.deleghe.push_back({TipoDelega::spki_sha256(), Bytes(fingerprint.begin(), fingerprint.end()),
                            std::string(machine), kEmesso, kRinnovo});
  }
  return list;
}

}  // namespace qv::protocol
