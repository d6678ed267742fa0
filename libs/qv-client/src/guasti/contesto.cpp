/*
 * Reduces a JSON description of the device to coarse classes. read_device_context finds the
 * platform first, because it decides which fields are read, and then passes the raw values through
 * functions that give a known label, a version, a bounded number or nothing. is_device_class and
 * is_memory_class test labels against the same tables, so a table and the labels written out in
 * the functions must change together.
 */
#include "qv/client/guasti/contesto.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "qv/client/guasti/filtro.hpp"
#include "qv/protocol/json.hpp"

namespace qv::client::guasti {
namespace {

using protocol::Piattaforma;
using protocol::json::Value;

// Lower case throughout, as names are lowered before the lookup; an entry with a capital would not
// match.
constexpr std::array<std::string_view, 38> kProduttori = {
    "samsung", "google",  "xiaomi",    "redmi",   "poco",     "oppo",     "vivo",   "oneplus", "realme",
    "motorola", "huawei", "honor",     "sony",    "nokia",    "hmd global", "asus", "lenovo",  "tcl",
    "zte",     "nubia",   "fairphone", "nothing", "tecno",    "infinix",  "itel",   "lge",     "sharp",
    "meizu",   "blackview", "ulefone", "doogee",  "oukitel",  "cat",      "crosscall", "wiko", "alcatel",
    "emulator", "unknown"};

// A pattern ending in a comma is a prefix, any other must match whole: `iPhone16,2` falls under
// `iPhone16,`, while `iPhone12,8` has its own row. An array size above the number of rows would
// add empty labels, which is_device_class would accept.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kModelliApple = {{
    {"iPhone11,", "iPhone XS"},   {"iPhone12,1", "iPhone 11"}, {"iPhone12,3", "iPhone 11"},
    {"iPhone12,5", "iPhone 11"},  {"iPhone12,8", "iPhone SE"}, {"iPhone13,", "iPhone 12"},
    {"iPhone14,2", "iPhone 13"},  {"iPhone14,3", "iPhone 13"}, {"iPhone14,4", "iPhone 13"},
    {"iPhone14,5", "iPhone 13"},  {"iPhone14,6", "iPhone SE"}, {"iPhone14,7", "iPhone 14"},
    {"iPhone14,8", "iPhone 14"},  {"iPhone15,2", "iPhone 14"}, {"iPhone15,3", "iPhone 14"},
    {"iPhone15,4", "iPhone 15"},  {"iPhone15,5", "iPhone 15"}, {"iPhone16,", "iPhone 15"},
    {"iPhone17,", "iPhone 16"},   {"iPhone18,", "iPhone 17"},
}};

// The labels apple_model_class falls back to; is_device_class would refuse one that is missing
// here.
constexpr std::array<std::string_view, 5> kClassiAppleGeneriche = {"iPhone", "iPad", "Mac", "Simulatore", "Apple"};

constexpr std::array<std::string_view, 5> kAbiNote = {"x86", "x86_64", "riscv64", "arm64-v8a", "armeabi-v7a"};

// Limits in MiB, kept ascending because memory_class takes the first one that is not exceeded.
constexpr std::array<std::pair<std::uint64_t, std::string_view>, 6> kFasceDiMemoria = {{
    {2048, "\u22642 GB"}, {3072, "\u22643 GB"}, {4096, "\u22644 GB"},
    {6144, "\u22646 GB"}, {8192, "\u22648 GB"}, {12288, "\u226412 GB"},
}};
constexpr std::string_view kFasciaOltre = ">12 GB";

std::string ascii_lower(std::string_view testo) {
  std::string out(testo);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// With a repeated key the first one counts. The pointer is good only while the object lives.
const Value* member_of(const Value::Object& oggetto, std::string_view chiave) {
  for (const auto& m : oggetto) {
    if (m.key == chiave) return &m.value;
  }
  return nullptr;
}

// An absent member and one that is not a string both come out empty, which the class functions
// turn into `altro` or `Apple`.
std::string_view string_member(const Value::Object& oggetto, std::string_view chiave) {
  const auto* v = member_of(oggetto, chiave);
  const auto* s = v ? v->get_if<std::string>() : nullptr;
  return s ? std::string_view(*s) : std::string_view{};
}

// A number written in quotes is not converted and gives none.
std::optional<std::uint64_t> unsigned_member(const Value::Object& oggetto, std::string_view chiave) {
  const auto* v = member_of(oggetto, chiave);
  if (const auto* n = v ? v->get_if<std::uint64_t>() : nullptr) return *n;
  return std::nullopt;
}

std::string version_or_zero(const Value::Object& oggetto, std::string_view chiave) {
  const auto* v = member_of(oggetto, chiave);
  const auto* s = v ? v->get_if<std::string>() : nullptr;
  if (s == nullptr) return "0";
  return version_text(*s).value_or("0");
}

std::uint32_t build_of(const Value::Object& oggetto) {
  const auto* v = member_of(oggetto, "build");
  if (v == nullptr) return 0;
  if (const auto* s = v->get_if<std::string>()) {
    // Nine digits reach 999999999 at most, which fits in 32 bits, so std::stoul has nothing to
    // throw on. Ten digits give 0 even where the value would fit.
    if (s->empty() || s->size() > 9 || !std::all_of(s->begin(), s->end(), [](char c) { return c >= '0' && c <= '9'; }))
      return 0;
    return static_cast<std::uint32_t>(std::stoul(*s));
  }
  if (const auto* n = v->get_if<std::uint64_t>(); n && *n <= 0xFFFF'FFFFull) return static_cast<std::uint32_t>(*n);
  return 0;
}

std::optional<Piattaforma> platform_of(std::string_view testo) {
  const auto& tags = protocol::json::UnitEnum<Piattaforma>::tags;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    // The position of the tag becomes the enum value, so the tags must keep the order of
    // `Piattaforma`, counted from 0.
    if (tags[i] == testo) return static_cast<Piattaforma>(i);
  }
  return std::nullopt;
}

}  // namespace

// `HMD Global` with blanks around it becomes `hmd global`; a blank name or one outside the list
// gives `altro`.
std::string manufacturer_class(std::string_view produttore) {
  const auto inizio = produttore.find_first_not_of(" \t\n\r\f\v");
  if (inizio == std::string_view::npos) return "altro";
  const auto fine = produttore.find_last_not_of(" \t\n\r\f\v");
  const auto nome = ascii_lower(produttore.substr(inizio, fine - inizio + 1));
  const bool noto = std::find(kProduttori.begin(), kProduttori.end(), nome) != kProduttori.end();
  return noto ? nome : "altro";
}

std::string apple_model_class(std::string_view modello) {
  for (const auto& [schema, classe] : kModelliApple) {
    const bool prefisso = schema.ends_with(',');
    if (prefisso ? modello.starts_with(schema) : modello == schema) return std::string(classe);
  }
  // Reached by models the table lacks: `iPhone10,3` gives `iPhone`, and `MacBookPro18,1` gives
  // `Mac`.
  if (modello.starts_with("iPhone")) return "iPhone";
  if (modello.starts_with("iPad")) return "iPad";
  if (modello.starts_with("Mac") || modello.starts_with("iMac")) return "Mac";
  if (modello == "x86_64" || modello == "arm64") return "Simulatore";
  return "Apple";
}

std::optional<std::string> known_abi(std::string_view abi) {
  if (std::find(kAbiNote.begin(), kAbiNote.end(), abi) == kAbiNote.end()) return std::nullopt;
  return std::string(abi);
}

// A limit belongs to its own class: 2048 is in the 2 GB class, 2049 in the 3 GB one, and 12289 is
// past them all.
std::string memory_class(std::uint64_t mib) {
  for (const auto& [limite, etichetta] : kFasceDiMemoria) {
    if (mib <= limite) return std::string(etichetta);
  }
  return std::string(kFasciaOltre);
}

bool is_memory_class(std::string_view testo) {
  if (testo == kFasciaOltre) return true;
  return std::any_of(kFasceDiMemoria.begin(), kFasceDiMemoria.end(), [&](const auto& f) { return f.second == testo; });
}

bool is_device_class(std::string_view testo) {
  const auto minuscolo = ascii_lower(testo);
  // A listed manufacturer maps to itself, and so does `altro`. Case is ignored here, so `Samsung`
  // passes, while the labels below must match exactly.
  if (manufacturer_class(minuscolo) == minuscolo) return true;
  if (testo == "PC") return true;
  if (std::any_of(kModelliApple.begin(), kModelliApple.end(), [&](const auto& r) { return r.second == testo; })) return true;
  return std::find(kClassiAppleGeneriche.begin(), kClassiAppleGeneriche.end(), testo) != kClassiAppleGeneriche.end();
}

// Only unreadable JSON or a missing or unknown platform fails; another bad field falls back to its
// default and the rest is kept.
std::expected<ContestoDelDispositivo, std::string> read_device_context(std::string_view testo) {
  auto valore = protocol::json::parse_value(testo);
  if (!valore) return std::unexpected("contesto illeggibile");
  const auto* oggetto = valore->get_if<Value::Object>();
  if (oggetto == nullptr) return std::unexpected("piattaforma sconosciuta");
  const auto* nome = member_of(*oggetto, "piattaforma");
  const auto* testo_piattaforma = nome ? nome->get_if<std::string>() : nullptr;
  const auto piattaforma = testo_piattaforma ? platform_of(*testo_piattaforma) : std::nullopt;
  if (!piattaforma) return std::unexpected("piattaforma sconosciuta");

  ContestoDelDispositivo c;
  c.piattaforma = *piattaforma;
  switch (*piattaforma) {
    case Piattaforma::Ios:
    case Piattaforma::Mac:
      c.dispositivo = apple_model_class(string_member(*oggetto, "hardware"));
      break;
    case Piattaforma::Android:
      c.dispositivo = manufacturer_class(string_member(*oggetto, "produttore"));
      break;
    case Piattaforma::Windows:
      c.dispositivo = "PC";
      break;
  }
  c.app = version_or_zero(*oggetto, "app");
  c.build = build_of(*oggetto);
  c.sistema = version_or_zero(*oggetto, "sistema");
  // Read for Android only; elsewhere these fields keep their defaults even when the text has them.
  // An `api` of 34 is kept, while 0 or 1001 is passed over.
  if (*piattaforma == Piattaforma::Android) {
    if (auto api = unsigned_member(*oggetto, "api"); api && *api >= 1 && *api <= 1000) c.api = static_cast<std::uint32_t>(*api);
    const auto* abi = member_of(*oggetto, "abi");
    if (const auto* s = abi ? abi->get_if<std::string>() : nullptr) c.abi = known_abi(*s);
    if (auto mib = unsigned_member(*oggetto, "memoria_mb")) c.memoria = memory_class(*mib);
  }
  return c;
}

}  // namespace qv::client::guasti
