#!/usr/bin/python3
"""The four code words of a group link, computed apart from the client's code, with Python's hashlib.

Reads one 64-byte value per line, in hexadecimal, and prints its four words.
"""
import hashlib
import sys

WORDS = """
    abete acero ago ala albero amico anello ape
    aprile argento aria asino attore avena balcone banco
    basilico bosco braccio bronzo bruco burro cabina caffe
    calamaro calce campo cane capra carbone casa cascata
    castagna cena cera cielo ciliegia cipolla circo citta
    colle collina coltello coniglio corda corsa costa cratere
    cucina cupola curva dado dattero delfino deserto diamante
    dito domenica donna duna edera erba estate faggio
    fame fango faro fascia febbraio felce fenice festa
    fiaba fico fienile fiocco fiume foglia fontana forbici
    forno fortezza fossa freccia freddo frutto fuoco gallo
    gamba gatto gelso gemma ghiaccio giada giallo ginepro
    giornale giovane girasole giugno gomito gonna grano grillo
    gruppo guanto guscio inverno isola lampo lana latte
    lava lavagna lente leone lettera libro limone lingua
    lino luce luglio lupo maggio maglia mano mappa
    martello maschera mattone mela melone mercato miele mille
    mirtillo montagna morso mosaico motore muro navata nave
    nebbia nido nocciola notte nube oca occhio oceano
    oliva ombra oro orologio orso ossigeno ottobre palco
    pallone panca pane pantera pareti passo pausa pece
    pelle pepe pera pesca pesce piazza piede pietra
    pino pioggia piuma polvere porta prato prugna quadro
    quaglia raccolto radice ragno rana rapa remo rete
    riccio riga rima rivista roccia rospo rovere ruota
    sabbia sacco salice salto scala scarpa scatola scudo
    sedia sentiero sera seta sfera sipario sonno sorriso
    spalla specchio spiaggia spina stagno stoffa strada suono
    tacco tamburo tavolo teatro tela tempo terra tetto
    tigre tortora trave trota tuono turchese ulivo uovo
    urna uva vela veleno vento vernice vetro vicolo
    villa vino volpe zaino zattera zebra zolla zucca
""".split()

assert len(WORDS) == 256
assert (WORDS[0], WORDS[64], WORDS[128], WORDS[192], WORDS[255]) == ("abete", "fame", "martello", "riccio", "zucca")


def hash_of_parts(*parts: bytes) -> bytes:
    """SHA-256 of the parts, each after its length as 8 big-endian bytes."""
    h = hashlib.sha256()
    for part in parts:
        h.update(len(part).to_bytes(8, "big"))
        h.update(part)
    return h.digest()


def code_words(value: bytes) -> str:
    a, b = value[:32], value[32:]
    h = hash_of_parts(b"morvane/v1/codice-del-gruppo", a, b)
    for _ in range(5199):
        h = hash_of_parts(h, a)
    return " ".join(WORDS[i] for i in h[:4])


for line in sys.stdin:
    line = line.strip()
    if line:
        print(code_words(bytes.fromhex(line)))
