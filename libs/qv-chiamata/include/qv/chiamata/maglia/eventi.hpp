/*
 * Defines two closed sets of plain records, one for what enters the mesh's step and one for what
 * it asks of its caller, each gathered in a std::variant. Window and user events come in through
 * evento_per_la_maglia, which turns an EventoDellaChiamata into an EventoDellaMaglia; other
 * inputs, such as peer signals, arrive by their own roads. An aliased record is the very type the
 * one-to-one reducer uses, so changing its fields changes both. Some outputs are answered by a
 * later input: ChiediAutorizzazione comes back as RispostaAutorizzazione under the same number.
 */
#pragma once
// The inputs and outputs of the group-call mesh's step. The variants' indexes are the
// inputs' and outputs' numbers. The user's actions and the window's reports are the
// one-to-one reducer's own records, under the names the mesh knows them by.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/chiamata/maglia/stato.hpp"
#include "qv/chiamata/riduttore/effetti.hpp"
#include "qv/chiamata/riduttore/eventi.hpp"

namespace qv::chiamata {

// 0 start, 1 joined, 2 left.
enum class TipoDiAvviso : std::uint8_t { Inizio, Entrato, Uscito };

namespace evento_maglia {

// Has a record of its own, not an alias, because it names a group as well as a call. Without a
// choice of video the call is audio only.
struct Apri {
  std::string group_id;
  std::string call_id;
  bool video = false;
};
using Rispondi = evento::Rispondi;
using Rifiuta = evento::RifiutaChiamata;
using Riattacca = evento::Riattacca;
using ChiusaDallAccount = evento::ChiusuraDallAccount;
using Muto = evento::Muto;
using Video = evento::CambiaVideo;
using Gira = evento::Gira;
using Altoparlante = evento::Altoparlante;
using DietroDavanti = evento::DietroDavanti;
// Carries the call's id, so that a refusal can be matched to the call it was meant for.
struct RifiutoDelSistema {
  std::string call_id;
};
using CondividiSchermo = evento::CondividiSchermo;
using FermaSchermo = evento::FermaSchermo;
using SoVedereLoSchermo = evento::SoVedereLoSchermo;
// The incoming side of AvvisoAlGruppo, with the sender added. Having mittente and miei together
// lets the step tell a notice from this account's own devices from one sent by somebody else. A
// record whose tipo is left unset reads as a start, so whoever builds one for a join or a leave
// must set it.
struct AvvisoDelGruppo {
  std::string group_id;
  std::string call_id;
  std::string mittente;
  // This account's own names in the group.
  std::vector<std::string> miei;
  bool video = false;
  bool suonabile = false;
  bool occupato = false;
  bool vede_schermi = false;
  bool secondo_segno = false;
  TipoDiAvviso tipo = TipoDiAvviso::Inizio;
};
// The member and the group are optional here, while SegnaleAlMembro has both as plain strings: a
// reader must check them before use, and di_gruppo is a separate flag that does not promise they
// are present. An unset tipo reads as Proposta.
struct SegnaleDelMembro {
  std::string dispositivo;
  std::string call_id;
  std::string payload;
  std::optional<std::string> membro;
  std::optional<std::string> group_id;
  bool di_gruppo = false;
  SegnaleChiamata tipo = SegnaleChiamata::Proposta;
};
// Nothing: no servers are known.
using ServerIceArrivati = evento::ServerIceNuovi;
using ViaDiretta = evento::AlVerde;
using RispostaServerIce = evento::ServerIcePerRichiesta;
// richiesta repeats the number of the ChiediAutorizzazione it answers, which is how a late answer
// can be told from the current one. risposta may be empty, so a number can come back with no
// answer in it.
struct RispostaAutorizzazione {
  std::uint64_t richiesta = 0;
  std::optional<RispostaDiAutorizzazione> risposta;
};
using Sveglia = evento::SvegliaScaduta;
using ConnessioneMancata = evento::ConnessioneMancata;
using OffertaPronta = evento::OffertaPronta;
using OffertaApplicata = evento::OffertaApplicata;
using RispostaPronta = evento::RispostaPronta;
using RispostaApplicata = evento::RispostaApplicata;
using CandidatoLocale = evento::CandidatoLocale;
using StatoIce = evento::StatoIce;
using VideoRemoto = evento::VideoRemoto;
using PrimoFotogramma = evento::PrimoFotogramma;
using CatturaFallita = evento::CatturaFallita;
using Misura = evento::Misure;
using SchermoPronto = evento::SchermoPronto;
using SchermoNegato = evento::SchermoNegato;
using SchermoFinito = evento::SchermoFinito;
using OffertaSchermoPronta = evento::OffertaSchermoPronta;
using TracciaSchermo = evento::TracciaSchermo;

}  // namespace evento_maglia

using EventoDellaMaglia = std::variant<
    evento_maglia::Apri, evento_maglia::Rispondi, evento_maglia::Rifiuta, evento_maglia::Riattacca,
    evento_maglia::ChiusaDallAccount, evento_maglia::Muto, evento_maglia::Video, evento_maglia::Gira,
    evento_maglia::Altoparlante, evento_maglia::DietroDavanti, evento_maglia::RifiutoDelSistema,
    evento_maglia::CondividiSchermo, evento_maglia::FermaSchermo, evento_maglia::SoVedereLoSchermo,
    evento_maglia::AvvisoDelGruppo, evento_maglia::SegnaleDelMembro, evento_maglia::ServerIceArrivati,
    evento_maglia::ViaDiretta, evento_maglia::RispostaServerIce, evento_maglia::RispostaAutorizzazione,
    evento_maglia::Sveglia, evento_maglia::ConnessioneMancata, evento_maglia::OffertaPronta,
    evento_maglia::OffertaApplicata, evento_maglia::RispostaPronta, evento_maglia::RispostaApplicata,
    evento_maglia::CandidatoLocale, evento_maglia::StatoIce, evento_maglia::VideoRemoto,
    evento_maglia::PrimoFotogramma, evento_maglia::CatturaFallita, evento_maglia::Misura,
    evento_maglia::SchermoPronto, evento_maglia::SchermoNegato, evento_maglia::SchermoFinito,
    evento_maglia::OffertaSchermoPronta, evento_maglia::TracciaSchermo>;

// Catches an alternative added or removed, but not two that change places: the count stays 37
// while their numbers swap. Apri is 0, AvvisoDelGruppo 14 and TracciaSchermo 36; a new record put
// anywhere but at the end shifts all those after it.
static_assert(std::variant_size_v<EventoDellaMaglia> == 37);

// 0 ICE servers missing, 1 answered on another device, 2 declined on another device.
enum class CodiceDiAvviso : std::uint8_t { ServerMancanti, RispostoAltrove, RifiutatoAltrove };

namespace effetto_maglia {

// Holds the view by value, so it stays as it was when the step produced it, and two views can be
// compared whole.
struct Vista {
  VistaDellaMaglia vista;
  bool operator==(const Vista&) const = default;
};
// Addressed to the group as a whole, so it names no member, unlike SegnaleAlMembro. The defaulted
// comparison here and in the other outputs lets lists of effects be compared directly.
struct AvvisoAlGruppo {
  std::string group_id;
  std::string call_id;
  bool video = false;
  bool vede_schermi = false;
  TipoDiAvviso tipo = TipoDiAvviso::Inizio;
  bool operator==(const AvvisoAlGruppo&) const = default;
};
// Goes to one member. An empty dispositivo is a valid value, so the sender must handle it and not
// take it for a device's name.
struct SegnaleAlMembro {
  std::string group_id;
  std::string membro;
  std::string call_id;
  std::string payload;
  std::string dispositivo;  // empty when none is recorded
  SegnaleChiamata tipo = SegnaleChiamata::Proposta;
  bool operator==(const SegnaleAlMembro&) const = default;
};
// The caller must hand richiesta back unchanged in RispostaAutorizzazione, since the answer does
// not repeat the group.
struct ChiediAutorizzazione {
  std::string group_id;
  std::uint64_t richiesta = 0;
  bool operator==(const ChiediAutorizzazione&) const = default;
};
// Gives a code and no text, so the wording is left to whoever shows it.
struct Avviso {
  CodiceDiAvviso codice = CodiceDiAvviso::ServerMancanti;
  bool operator==(const Avviso&) const = default;
};
// Has no fields, so any two are equal: its presence among the effects is the whole message.
struct Chiusa {
  bool operator==(const Chiusa&) const = default;
};
struct Diario {
  std::string testo;
  bool operator==(const Diario&) const = default;
};
using RinfrescaServerIce = effetto::RinfrescaServerIce;
using ChiediServerIce = effetto::ChiediServerIce;
using ArmaSveglia = effetto::ArmaSveglia;
// Names the alarm by its number alone, so whoever arms alarms must be able to find them again by
// id.
struct FermaSveglia {
  std::uint64_t id = 0;
  bool operator==(const FermaSveglia&) const = default;
};
// One of the one-to-one reducer's media effects, carried unchanged.
struct Media {
  // Holds the reducer's whole variant, so the type alone does not keep out effects that are not
  // media; for those azione_media_da_effetto gives nothing. The outer index is 11 whatever is
  // inside, and the inner effect keeps its own number.
  EffettoDellaChiamata effetto;
  bool operator==(const Media&) const = default;
};

}  // namespace effetto_maglia

using EffettoDellaMaglia =
    std::variant<effetto_maglia::Vista, effetto_maglia::AvvisoAlGruppo, effetto_maglia::SegnaleAlMembro,
                 effetto_maglia::ChiediAutorizzazione, effetto_maglia::Avviso, effetto_maglia::Chiusa,
                 effetto_maglia::Diario, effetto_maglia::RinfrescaServerIce, effetto_maglia::ChiediServerIce,
                 effetto_maglia::ArmaSveglia, effetto_maglia::FermaSveglia, effetto_maglia::Media>;

}  // namespace qv::chiamata
