#!/usr/bin/python3
# The interface's views built from the tables of their members, independently of the C++
# writers: one line per case, "<view>/<variant>", a tab, and the object as
# json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False) writes it.
#
# "pieno" gives every member a value (flags true, lists of two, nested records "pieno");
# "vuoto" writes null where a member may be none, leaves out what may be left out, and sets
# flags false and lists empty. The C++ test builds the same records with the same values.
# Special cases follow the tables, written out whole.
import json

# view: [(key, kind, rule)]; kinds name a scalar, "obj:View" or "list:View"; rules: "" always,
# "null" null when none, "absent" left out when none, "absent_if_empty", "only_when_true".
VIEWS = {
    "AllegatoView": [("filename", "text", ""), ("mime", "text", ""), ("size", "u64", ""), ("durata_ms", "u32", "null"), ("onda", "bytes", ""), ("media_id", "text", "null"), ("da_solo", "flag", ""), ("allegato_id", "text", "null"), ("solo_da_guardare", "flag", "")],
    "SistemaView": [("kind", "text", ""), ("da", "text", "null"), ("a", "text", "null"), ("da_me", "flag", "null"), ("prima", "u32", "null"), ("adesso", "u32", "null")],
    "SondaggioView": [("domanda", "text", ""), ("opzioni", "texts", ""), ("multipla", "flag", "")],
    "AnteprimaView": [("titolo", "text", ""), ("descrizione", "text", ""), ("dominio", "text", ""), ("immagine", "text", "null")],
    "MessageView": [("id", "i64", ""), ("uid", "text", ""), ("peer", "text", ""), ("group_id", "text", "null"), ("nome_mostrato", "text", "null"), ("outgoing", "flag", ""), ("body", "text", ""), ("at_ms", "u64", ""), ("state", "text", ""), ("edited", "flag", ""), ("deleted", "flag", ""), ("forwarded", "flag", ""), ("reply_to", "text", "null"), ("expires_at", "u64", "null"), ("allegato", "obj:AllegatoView", "null"), ("speciale", "text", "null"), ("speciale_testo", "text", "null"), ("speciale_lat_e6", "i32", "null"), ("speciale_lon_e6", "i32", "null"), ("sistema", "obj:SistemaView", "null"), ("sondaggio", "obj:SondaggioView", "null"), ("anteprima", "obj:AnteprimaView", "null")],
    "ReactionItem": [("message_uid", "text", ""), ("chi", "text", ""), ("emoji", "text", "")],
    "DraftItem": [("kind", "text", ""), ("id", "text", ""), ("text", "text", ""), ("at_ms", "u64", "")],
    "GroupLastView": [("at_ms", "u64", ""), ("anteprima", "text", ""), ("mia", "flag", "")],
    "ExpiredMessages": [("messages", "numbers", ""), ("group_messages", "numbers", "")],
    "LinkPreviewCard": [("biglietto", "text", ""), ("titolo", "text", ""), ("descrizione", "text", ""), ("dominio", "text", ""), ("con_immagine", "flag", "")],
    "AnteprimaAVista": [("visioni", "u8", ""), ("rimaste", "u8", ""), ("video", "flag", ""), ("mia", "flag", ""), ("aperta", "flag", "")],
    "AnteprimaATempo": [("scade_alle_ms", "u64", ""), ("genere", "lit:video", ""), ("scaduto", "flag", "")],
    "AnteprimaChiamata": [("call_id", "text", ""), ("esito", "lit:senza_risposta", ""), ("durata_s", "u32", "absent"), ("video", "flag", ""), ("ho_chiamato_io", "flag", "")],
    "ChatListItem": [("peer", "text", ""), ("chiave_invio", "text", ""), ("nome_mostrato", "text", "null"), ("nome_tagliato", "flag", ""), ("soprannome", "text", "null"), ("impronta", "text", ""), ("nome_precedente", "text", "null"), ("nome_cambiato_at_ms", "u64", "null"), ("cambi_nome_recenti", "u64", ""), ("verified", "flag", ""), ("anteprima", "text", "null"), ("anteprima_mia", "flag", ""), ("anteprima_allegato", "text", "null"), ("anteprima_vocale_ms", "u32", "null"), ("anteprima_a_vista", "obj:AnteprimaAVista", "absent"), ("anteprima_a_tempo", "obj:AnteprimaATempo", "absent"), ("ultimo_ms", "u64", "null"), ("non_letti", "u64", ""), ("pinned", "flag", ""), ("muted_until_ms", "u64", "null"), ("archived", "flag", ""), ("manual_unread", "flag", ""), ("identity_changed_at_ms", "u64", "null"), ("blocked", "flag", ""), ("pausa_fino_ms", "u64", "null"), ("sua_pausa_fino_ms", "u64", "null"), ("gli_ho_scritto", "flag", ""), ("richiesta", "flag", ""), ("anteprima_chiamata", "obj:AnteprimaChiamata", "absent"), ("chat_bloccata", "flag", "never"), ("nascosta", "flag", ""), ("foto", "flag", ""), ("foto_versione", "u64", ""), ("mostra_cerchio", "flag", ""), ("foto_cambiata_at_ms", "u64", "absent")],
    "SeveredContactItem": [("peer", "text", ""), ("nome_mostrato", "text", "null"), ("nome_tagliato", "flag", ""), ("soprannome", "text", "null"), ("impronta", "text", ""), ("dal_ms", "u64", ""), ("scade_ms", "u64", ""), ("giorni_rimasti", "u32", "")],
    "PassphraseEsito": [("esito", "text", ""), ("attesa_s", "u64", ""), ("mancano", "u32", ""), ("minimo", "u32", ""), ("copie_chiuse", "flag", "")],
    "MeView": [("address", "text", ""), ("username", "text", "")],
    "NienteSchermateView": [("mio", "flag", ""), ("suo", "flag", ""), ("attivo", "flag", "")],
    "DiscrezioneView": [("nascosta", "flag", ""), ("chat_bloccata", "flag", ""), ("ripristinata", "flag", ""), ("anteprima", "u8", "null")],
    "StatoFotoView": [("c_e", "flag", ""), ("chi", "text", ""), ("foto_versione", "u64", "")],
    "ListaView": [("id", "text", ""), ("nome", "text", ""), ("membri", "texts", "")],
    "LinkAttiva": [("link", "text", "null"), ("attiva", "flag", "")],
    "ImpostazioniPcView": [("anteprima", "u8", ""), ("avvio", "flag", ""), ("vassoio", "flag", ""), ("comprimi", "flag", "")],
    "DeviceItem": [("id", "text", ""), ("nome", "text", ""), ("nome_come", "text", ""), ("modello", "text", "null"), ("aggiunto_ms", "u64", ""), ("revocato_ms", "u64", "null"), ("questo", "flag", ""), ("persona", "flag", "")],
    "PosizioneView": [("citta", "text", "null"), ("regione", "text", "null"), ("paese", "text", "null")],
    "DeviceView": [("id", "text", ""), ("nome", "text", ""), ("nome_come", "text", ""), ("tipo", "text", "null"), ("modello", "text", "null"), ("questo", "flag", ""), ("titolare", "flag", ""), ("aggiunto_ms", "u64", ""), ("ultimo_accesso_ms", "u64", "null"), ("in_linea", "flag", ""), ("posizione", "obj:PosizioneView", "null")],
    "SuoiDispositivi": [("attivi", "u32", ""), ("tipi", "texts", "")],
    "ChiLeggeView": [("miei", "list:DeviceView", ""), ("suoi", "obj:SuoiDispositivi", "null"), ("posso_disattivare", "flag", ""), ("mostro_i_tipi", "flag", ""), ("senza_rete", "flag", "")],
    "RecisoInvitoView": [("peer", "text", ""), ("recuperabile", "flag", ""), ("contatto", "obj:SeveredContactItem", "null"), ("da_parte", "flag", "")],
    "Ostacolo": [("motivo", "text", ""), ("quanti", "u32", "null"), ("mancano", "u32", "null"), ("pronto_dal_ms", "i64", "null")],
    "PermissionOnlySetting": [("acceso", "flag", ""), ("verificato", "flag", ""), ("ostacolo", "obj:Ostacolo", "null")],
    "Quadretto": [("lato", "u32", ""), ("righe", "texts", "")],
    "LinkWithQr": [("link", "text", ""), ("quadretto", "obj:Quadretto", ""), ("chiave_dell_account", "flag", "")],
    "InviteLinkItem": [("digest", "text", ""), ("titolo", "text", "null"), ("emesso_ms", "u64", ""), ("specie", "text", ""), ("stato", "text", ""), ("entrati", "u32", "null"), ("chiude", "text", "null"), ("fra", "u64", ""), ("bottone", "text", ""), ("porta", "flag", ""), ("punti", "texts", "")],
    "InvitePreview": [("nome", "text", "null"), ("nome_istituzionale", "text", "null"), ("impronta", "text", ""), ("scade_ms", "u64", "")],
    "InviteCheck": [("nome", "text", "null"), ("chi", "text", "null"), ("nome_istituzionale", "text", "null"), ("codice", "text", ""), ("scaduto", "flag", ""), ("gia_dentro", "flag", ""), ("fra_le_richieste", "flag", ""), ("impronta", "text", "")],
    "SchermoView": [("mio", "flag", ""), ("nome", "text", ""), ("impronta", "text", ""), ("conn", "u64", "null"), ("mid", "text", "null"), ("protetto", "flag", "")],
    "PartecipanteView": [("nome", "text", ""), ("impronta", "text", ""), ("conn", "u64", "null"), ("connessa", "flag", ""), ("con_video", "flag", ""), ("condivide", "flag", "only_when_true"), ("vede_lo_schermo", "flag", "only_when_true"), ("guarda_il_mio", "flag", "only_when_true"), ("dal_browser", "flag", "only_when_true")],
    "ChiamataDiGruppoView": [("group_id", "text", ""), ("nome", "text", ""), ("da", "text", "null"), ("partecipanti", "list:PartecipanteView", ""), ("dettaglio", "text", "null"), ("dettaglio_chi", "text", "null"), ("massimo", "u32", ""), ("colonne", "u32", "")],
    "CallView": [("fase", "text", ""), ("call_id", "text", "null"), ("peer", "text", "null"), ("nome_mostrato", "text", "absent"), ("video", "flag", ""), ("avanzamento", "text", ""), ("dettaglio", "text", "null"), ("connessa_ms", "u64", "null"), ("muto", "flag", ""), ("altoparlante", "flag", ""), ("con_video", "flag", ""), ("video_spento", "flag", ""), ("frontale", "flag", ""), ("si_vede_l_altro", "flag", ""), ("ultima_fine", "text", "null"), ("ultima_mai_connessa", "flag", "only_when_true"), ("ultima_non_verificata", "flag", "only_when_true"), ("gruppo", "obj:ChiamataDiGruppoView", "null"), ("schermi", "list:SchermoView", "absent_if_empty"), ("schermo_possibile", "flag", "only_when_true"), ("schermo_perche_no", "text", "absent"), ("velo", "flag", "only_when_true"), ("niente_schermate", "flag", "only_when_true")],
    "ServerIce": [("urls", "texts", ""), ("username", "text", "null"), ("credential", "text", "null"), ("scadenza_s", "u64", "")],
    "CallLogItem": [("id", "text", ""), ("call_id", "text", ""), ("peer", "text", "null"), ("chiave_invio", "text", "null"), ("nome_mostrato", "text", "null"), ("nome_tagliato", "flag", ""), ("soprannome", "text", "null"), ("impronta", "text", ""), ("cambi_nome_recenti", "u64", ""), ("group_id", "text", "null"), ("nome_gruppo", "text", "null"), ("at_ms", "u64", ""), ("esito", "text", ""), ("durata_s", "u32", "null"), ("video", "flag", ""), ("ho_chiamato_io", "flag", ""), ("non_vista", "flag", ""), ("scritta_da_me", "flag", "")],
    "MembroView": [("label", "text", ""), ("nome_mostrato", "text", "null"), ("impronta", "text", "null"), ("archivio", "flag", ""), ("io", "flag", ""), ("rimuovi", "flag", ""), ("da_rimettere", "flag", ""), ("dispositivi", "u32", "")],
    "GroupListItem": [("id", "text", ""), ("name", "text", "null"), ("nome_intero", "text", "null"), ("persone", "u32", ""), ("membri", "list:MembroView", ""), ("pinned", "flag", ""), ("muted_until_ms", "u64", "null"), ("archived", "flag", ""), ("manual_unread", "flag", ""), ("io_amministro", "flag", ""), ("sfrattato", "flag", ""), ("richiesta", "flag", ""), ("ha_immagine", "flag", ""), ("mia_etichetta", "text", "null"), ("chi_invita", "text", "null"), ("niente_schermate", "flag", ""), ("con_amministratori", "flag", ""), ("aggiungono_solo_amministratori", "flag", ""), ("spostato", "flag", ""), ("link_ritirato", "flag", "")],
    "VoteItem": [("chi", "text", ""), ("scelte", "bytes", "")],
    "SalaView": [("dichiarati", "u32", "null"), ("arrivati", "texts", ""), ("siamo", "u32", ""), ("aperta", "flag", "")],
    "PromemoriaSalaItem": [("group_id", "text", ""), ("nome", "text", "null"), ("giorno", "u64", "")],
    "StickerItem": [("id", "text", ""), ("emoji", "text", "null"), ("immagine", "text", "null")],
    "SfondoView": [("tipo", "text", ""), ("tinta", "u8", "null"), ("id", "text", "null")],
    "TransferItem": [("chiave", "u64", ""), ("filename", "text", ""), ("mime", "text", ""), ("destinazione", "text", ""), ("gruppo", "flag", ""), ("byte_mandati", "u64", ""), ("byte_totali", "u64", ""), ("fase", "text", ""), ("tentativo", "u32", "")],
}
NESTED = {"AllegatoView", "SistemaView", "SondaggioView", "AnteprimaView", "AnteprimaAVista", "AnteprimaATempo",
          "AnteprimaChiamata", "PosizioneView", "SuoiDispositivi", "Ostacolo", "Quadretto", "SchermoView",
          "PartecipanteView", "ChiamataDiGruppoView", "MembroView"}

SAMPLE = {"u64": 18446744073709551615, "i64": -9223372036854775808, "u32": 4294967295, "i32": -2147483648, "u8": 255}


def text(key):
    # Quotes, a backslash, controls, a character outside the BMP and accents.
    return key + "\u00b7\u00e8\"\\\n\x01\x7f\U0001f600"


def sample(key, kind, full):
    if kind == "text":
        return text(key)
    if kind == "flag":
        return full
    if kind == "texts":
        return [key + "-1", key + "-2"] if full else []
    if kind == "bytes":
        return [0, 255] if full else []
    if kind == "numbers":
        return [-1, 2] if full else []
    if kind.startswith("lit:"):
        return kind[4:]
    if kind.startswith("obj:"):
        return build(kind[4:], full)
    if kind.startswith("list:"):
        return [build(kind[5:], True), build(kind[5:], True)] if full else []
    return SAMPLE[kind]


def build(view, full):
    obj = {}
    for key, kind, rule in VIEWS[view]:
        if rule == "never":
            obj[key] = False
            continue
        if not full and rule in ("absent", "absent_if_empty", "only_when_true"):
            continue
        if not full and rule == "null":
            obj[key] = None
            continue
        obj[key] = sample(key, kind, full)
    return obj


def emit(name, obj):
    print(name + "\t" + json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False))


for view in VIEWS:
    if view in NESTED:
        continue
    emit(view + "/pieno", build(view, True))
    emit(view + "/vuoto", build(view, False))

# A locked chat shows nothing of its last message, whatever the record holds.
chat = build("ChatListItem", True)
chat.update({"chat_bloccata": True, "anteprima": None, "anteprima_mia": False, "anteprima_allegato": None,
             "anteprima_vocale_ms": None})
for key in ("anteprima_a_vista", "anteprima_a_tempo", "anteprima_chiamata"):
    del chat[key]
emit("ChatListItem/bloccata", chat)

# The list of names has something to say when it expired or is frozen or a delegation expired.
for nome, scaduto, congelato, scadute in [("vuoto", False, False, []), ("scaduto", True, False, []),
                                          ("congelato", False, True, []), ("delega", False, False, ["d-1"])]:
    emit("SaluteElencoView/" + nome, {"versione": 7, "elenco_scaduto": scaduto, "congelato": congelato,
                                      "deleghe_scadute": scadute, "deleghe_da_rinnovare": ["r-1"],
                                      "da_dire": bool(scadute) or scaduto or congelato})

# The nine digits in their three forms: nine digits, another length, nothing.
emit("CifreView/nove", {"cifre": "123 456 789", "compitate": "1 2 3, 4 5 6, 7 8 9",
                        "gruppi": [{"cifre": "123", "compitate": "1 2 3"}, {"cifre": "456", "compitate": "4 5 6"},
                                   {"cifre": "789", "compitate": "7 8 9"}], "scade_ms": 5, "tentativi": 2})
emit("CifreView/otto", {"cifre": "123 456 78", "compitate": "1 2 3, 4 5 6, 7 8", "gruppi": [], "scade_ms": 5,
                        "tentativi": 0})
emit("CifreView/niente", {"cifre": "", "compitate": "", "gruppi": [], "scade_ms": 0, "tentativi": 0})

# The system rows, one per kind, with what each fills.
for kind, fields in [("nome_cambiato", {"da": "Ada", "a": "Bea"}), ("nome_cambiato/vuoto", {}),
                     ("schermata_fatta", {"da_me": True}), ("dispositivi_cambiati", {"prima": 2, "adesso": 3}),
                     ("messaggio_non_aperto", {}), ("sfondo_comune_messo", {"da_me": False}),
                     ("sfondo_comune_tolto", {"da_me": True}), ("chiave_account_ruotata", {}),
                     ("cambio_chiave_non_autorizzato", {})]:
    riga = {"kind": kind.split("/")[0], "da": None, "a": None, "da_me": None, "prima": None, "adesso": None}
    riga.update(fields)
    emit("SistemaView/" + kind, riga)
