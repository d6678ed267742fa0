#!/usr/bin/python3
# The interface's event objects built from the table of event kinds, independently of the
# C++ writer: one line per case, "<type>/<variant>", a tab, and the object as
# json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False) writes it.
#
# "pieno" gives every member a value (flags true, lists of two); "vuoto" leaves out what the
# presence rules leave out, writes null where they say null, and sets plain flags false and
# plain lists empty. The C++ test builds the same events with the same sample values.
import json

# (position, type, [(key, kind, presence rule)])
KINDS = [
    (0, "rientro_in_attesa", [("fino_ms", "u64", "")]),
    (1, "connected", [("one_time_prekeys", "u64", "")]),
    (2, "disconnected", [("reason", "text", ""), ("codice", "text", "absent_if_none"), ("pezzi", "texts", "absent_if_empty")]),
    (3, "message_received", [("peer", "text", ""), ("peer_name", "text", ""), ("body", "text", ""), ("at_ms", "u64", ""), ("mi_nomina", "flag", ""), ("uid", "text", ""), ("via_diretta", "flag", ""), ("row_id", "i64", "absent_if_none"), ("chiamata", "flag", "only_when_true")]),
    (4, "diretto_da_scrivere", [("conn", "u64", "")]),
    (5, "diretto_chiudi", [("conn", "u64", "")]),
    (6, "diretto_annuncio", []),
    (7, "diretto_collega", [("vicino", "text", ""), ("estremi", "texts", ""), ("porta", "u16", "")]),
    (8, "consegnato_diretto", [("peer", "text", ""), ("uid", "text", "")]),
    (9, "message_accepted", [("client_id", "text", ""), ("row_id", "i64", "absent_if_none")]),
    (10, "message_queued", [("peer", "text", ""), ("message_id", "i64", "")]),
    (11, "group_message_queued", [("group_id", "text", ""), ("message_id", "i64", "")]),
    (12, "group_removal_senza_titolo", [("group_id", "text", ""), ("who", "text", ""), ("removed", "texts", "")]),
    (13, "group_ingresso", [("group_id", "text", ""), ("who", "text", ""), ("entrati", "texts", "")]),
    (14, "group_sfrattato", [("group_id", "text", ""), ("who", "text", ""), ("uscito_altrove", "flag", "only_when_true")]),
    (15, "group_indietro", [("group_id", "text", ""), ("name", "text", "")]),
    (16, "group_rientro_rifiutato", [("group_id", "text", ""), ("name", "text", ""), ("who", "text", "")]),
    (17, "group_link_ritirato", [("group_id", "text", ""), ("name", "text", "")]),
    (18, "group_sostituzione", [("group_id", "text", ""), ("chi", "text", ""), ("di", "text", ""), ("confermata", "flag", ""), ("su_richiesta", "flag", ""), ("seconda_volta", "flag", "")]),
    (19, "group_rientro_chiesto", [("group_id", "text", ""), ("who", "text", ""), ("device", "text", ""), ("seconda_volta", "flag", "")]),
    (20, "group_amministratori_riscritti", [("group_id", "text", ""), ("who", "text", ""), ("prima", "texts", ""), ("dopo", "texts", ""), ("regola_tolta", "flag", "")]),
    (21, "group_ingresso_senza_titolo", [("group_id", "text", ""), ("who", "text", ""), ("entrati", "texts", "")]),
    (22, "group_deve_aggiornare", [("group_id", "text", ""), ("name", "text", ""), ("who", "text", "")]),
    (23, "group_niente_schermate", [("group_id", "text", ""), ("who", "text", ""), ("attivo", "flag", ""), ("rifiutato", "flag", "")]),
    (24, "contact_added", [("peer", "text", ""), ("name", "text", ""), ("name_verified", "flag", ""), ("safety_number", "text", "")]),
    (25, "invito_usato", [("digest", "text", ""), ("usi", "u32", ""), ("mostrato", "flag", "")]),
    (26, "message_rejected", [("client_id", "text", ""), ("detail", "text", ""), ("codice", "text", "absent_if_none"), ("row_id", "i64", "absent_if_none")]),
    (27, "group_typing", [("group_id", "text", ""), ("who", "text", ""), ("active", "flag", "")]),
    (28, "group_call", [("group_id", "text", ""), ("call_id", "text", ""), ("from", "text", ""), ("passo", "text", ""), ("video", "flag", ""), ("vede_lo_schermo", "flag", "only_when_true"), ("dal_browser", "flag", "only_when_true")]),
    (29, "cronologia_ricevuta", [("messaggi", "u64", ""), ("contatti", "u64", "")]),
    (30, "niente_schermate", [("peer", "text", ""), ("attivo", "flag", ""), ("mio", "flag", ""), ("suo", "flag", "")]),
    (31, "pausa", [("peer", "text", ""), ("fino_ms", "u64", "null_if_none"), ("mia", "flag", ""), ("sua", "flag", "")]),
    (32, "schermata_fatta", [("peer", "text", ""), ("da_me", "flag", "")]),
    (33, "sfondo_condiviso", [("peer", "text", ""), ("da_me", "flag", "")]),
    (34, "consegna_non_aperta", [("peer", "text", ""), ("quante", "u64", "")]),
    (35, "kt_first_sighting", []),
    (36, "kt_no_auditor", []),
    (37, "outbox_flushed", [("sent", "u64", "")]),
    (38, "timer_changed", [("peer", "text", ""), ("seconds", "u32", ""), ("by_me", "flag", "")]),
    (39, "messages_read", [("peer", "text", ""), ("message_uids", "texts", "")]),
    (40, "typing", [("peer", "text", ""), ("active", "flag", "")]),
    (41, "reaction_changed", [("peer", "text", ""), ("message_uid", "text", ""), ("who", "text", ""), ("emoji", "text", "")]),
    (42, "message_edited", [("peer", "text", ""), ("message_uid", "text", ""), ("body", "text", ""), ("row_id", "i64", "absent_if_none")]),
    (43, "vista_limitata", [("peer", "text", "absent_if_none"), ("group_id", "text", "absent_if_none"), ("message_id", "i64", ""), ("rimaste", "u8", ""), ("aperta", "flag", "")]),
    (44, "registro_chiamate_cambiato", []),
    (45, "allegato_scaduto", [("peer", "text", "absent_if_none"), ("group_id", "text", "absent_if_none"), ("message_id", "i64", "")]),
    (46, "call_signal", [("peer", "text", ""), ("call_id", "text", ""), ("passo", "text", ""), ("dati", "text", ""), ("device", "text", "")]),
    (47, "group_call_signal", [("group_id", "text", ""), ("call_id", "text", ""), ("from", "text", ""), ("passo", "text", ""), ("dati", "text", ""), ("device", "text", "")]),
    (48, "chiamata_altrove", [("peer", "text", ""), ("call_id", "text", ""), ("passo", "text", ""), ("dati", "text", ""), ("device", "text", "")]),
    (49, "chiamata_scartata", []),
    (50, "group_renamed", [("group_id", "text", ""), ("name", "text", ""), ("by", "text", "")]),
    (51, "group_reaction", [("group_id", "text", ""), ("message_uid", "text", ""), ("who", "text", ""), ("emoji", "text", "")]),
    (52, "conversation_state_changed", [("peer", "text", ""), ("hidden_messages", "pairs", "absent_if_empty"), ("hidden_group_messages", "pairs", "absent_if_empty"), ("erased_messages", "numbers", "absent_if_empty"), ("erased_group_messages", "numbers", "absent_if_empty")]),
    (53, "profilo_aggiornato", [("peer", "text", "")]),
    (54, "mio_nome_arrivato", []),
    (55, "mia_foto_cambiata", []),
    (56, "group_join_accepted", [("group_id", "text", ""), ("name", "text", ""), ("who", "text", ""), ("indirizzo", "text", "")]),
    (57, "avvicina_esito", [("indirizzo", "text", ""), ("nome", "text", "null_if_none"), ("finito", "flag", "")]),
    (58, "group_vote", [("group_id", "text", ""), ("message_uid", "text", ""), ("who", "text", "")]),
    (59, "group_message_deleted", [("group_id", "text", ""), ("message_uid", "text", ""), ("row_id", "i64", "absent_if_none")]),
    (60, "group_left", [("group_id", "text", ""), ("who", "text", ""), ("uscito_altrove", "flag", "only_when_true"), ("rifiuto", "flag", "only_when_true")]),
    (61, "safety_number_changed", [("peer", "text", ""), ("username", "text", "")]),
    (62, "chiave_account_ruotata", [("peer", "text", ""), ("username", "text", ""), ("era_verificata", "flag", "")]),
    (63, "cambio_chiave_non_autorizzato", [("peer", "text", ""), ("username", "text", ""), ("motivo", "text", "")]),
    (64, "dispositivi_cambiati", [("peer", "text", ""), ("prima", "u32", ""), ("adesso", "u32", "")]),
    (65, "messaggio_non_aperto", [("peer", "text", "")]),
    (66, "copia_gia_arrivata", []),
    (67, "non_aperto_gia_detto", []),
    (68, "dispositivo_nuovo", [("device", "text", ""), ("name", "text", ""), ("added_at_ms", "u64", "")]),
    (69, "account_rientrato", [("device", "text", ""), ("name", "text", ""), ("quando_ms", "u64", "")]),
    (70, "staccato", [("quando_ms", "u64", "")]),
    (71, "message_deleted", [("peer", "text", ""), ("message_uid", "text", ""), ("row_id", "i64", "absent_if_none")]),
    (72, "message_synced", [("peer", "text", ""), ("body", "text", ""), ("at_ms", "u64", ""), ("row_id", "i64", "absent_if_none")]),
    (73, "kt_split_view", [("detail", "text", "")]),
    (74, "group_joined", [("group_id", "text", ""), ("members", "u64", "")]),
    (75, "group_message", [("group_id", "text", ""), ("sender", "text", ""), ("body", "text", ""), ("row_id", "i64", "absent_if_none")]),
    (76, "group_changed", [("group_id", "text", ""), ("members", "u64", ""), ("epoch", "u64", "")]),
    (77, "policy_first_sighting", [("realm", "text", "")]),
    (78, "kt_failure", [("detail", "text", "")]),
    (79, "error", [("detail", "text", ""), ("codice", "text", "absent_if_none"), ("pezzi", "texts", "absent_if_empty"), ("chi", "text", "absent_if_none"), ("tentativo", "u32", "absent_if_none")]),
]

U64 = 18446744073709551615
I64 = -9223372036854775808
SAMPLE = {"u8": 255, "u16": 65535, "u32": 4294967295, "u64": U64, "i64": I64}
CALL_KINDS = {"call_signal", "chiamata_altrove", "group_call_signal"}


def text(key):
    # Quotes, a backslash, controls, a character outside the BMP and accents.
    return key + "\u00b7\u00e8\"\\\n\x01\x7f\U0001f600"


def sample(tag, key, kind, full):
    if kind == "text":
        return "schermo" if key == "passo" and tag in CALL_KINDS else text(key)
    if kind == "flag":
        return full
    if kind == "texts":
        return [key + "-1", key + "-2"] if full else []
    if kind == "numbers":
        return [-1, 2] if full else []
    if kind == "pairs":
        return [[-1, key + "-1"], [2, key + "-2"]] if full else []
    return SAMPLE[kind]


def build(tag, fields, full):
    obj = {"type": tag}
    for key, kind, rule in fields:
        if not full and rule in ("absent_if_none", "absent_if_empty", "only_when_true"):
            continue
        if not full and rule == "null_if_none":
            obj[key] = None
            continue
        obj[key] = sample(tag, key, kind, full)
    return obj


def has_variant(fields):
    return any(rule or kind in ("flag", "texts", "numbers") for _, kind, rule in fields)


assert len(KINDS) == 80 and [k[0] for k in KINDS] == list(range(80))
for _, tag, fields in KINDS:
    for variant in ["pieno"] + (["vuoto"] if has_variant(fields) else []):
        obj = build(tag, fields, variant == "pieno")
        print(tag + "/" + variant + "\t" + json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False))
