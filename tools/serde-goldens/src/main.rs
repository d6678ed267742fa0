//! Writes the golden texts of the record codec's tests: for every case, the record, the form
//! in which it is read (text, buffered, parsed), the input and either "ok " followed by the
//! record written back, or the error text. The records mirror the test records of
//! libs/qv-protocol/tests/json_records.hpp member for member.

use serde::de::Error as _;
use serde::__private::de::{Content, ContentDeserializer};
use serde::{Deserialize, Deserializer, Serialize, Serializer};
use std::collections::BTreeMap;
use std::io::Write;

// ---- value forms with texts of our own -------------------------------------------------

fn decode_hex(s: &str) -> Result<Vec<u8>, String> {
    let b = s.as_bytes();
    if b.len() % 2 != 0 {
        return Err("Odd number of digits".to_string());
    }
    let val = |c: u8, i: usize| -> Result<u8, String> {
        match c {
            b'0'..=b'9' => Ok(c - b'0'),
            b'a'..=b'f' => Ok(c - b'a' + 10),
            b'A'..=b'F' => Ok(c - b'A' + 10),
            _ => Err(format!("Invalid character {:?} at position {}", c as char, i)),
        }
    };
    let mut out = Vec::new();
    for i in (0..b.len()).step_by(2) {
        let hi = val(b[i], i)?;
        let lo = val(b[i + 1], i + 1)?;
        out.push(hi << 4 | lo);
    }
    Ok(out)
}

fn encode_hex(b: &[u8]) -> String {
    b.iter().map(|x| format!("{:02x}", x)).collect()
}

fn fixed<'de, D: Deserializer<'de>, const N: usize>(d: D, wrong: &str) -> Result<[u8; N], D::Error> {
    let s = String::deserialize(d)?;
    let v = decode_hex(&s).map_err(D::Error::custom)?;
    v.try_into().map_err(|_| D::Error::custom(wrong))
}

mod hex32 {
    use super::*;
    pub fn deserialize<'de, D: Deserializer<'de>>(d: D) -> Result<[u8; 32], D::Error> {
        fixed::<D, 32>(d, "attesi 32 byte")
    }
    pub fn serialize<S: Serializer>(v: &[u8; 32], s: S) -> Result<S::Ok, S::Error> {
        s.serialize_str(&encode_hex(v))
    }
}

mod hex64 {
    use super::*;
    pub fn deserialize<'de, D: Deserializer<'de>>(d: D) -> Result<[u8; 64], D::Error> {
        fixed::<D, 64>(d, "attesi 64 byte")
    }
    pub fn serialize<S: Serializer>(v: &[u8; 64], s: S) -> Result<S::Ok, S::Error> {
        s.serialize_str(&encode_hex(v))
    }
}

mod chiave {
    use super::*;
    pub fn deserialize<'de, D: Deserializer<'de>>(d: D) -> Result<[u8; 32], D::Error> {
        fixed::<D, 32>(d, "lunghezza errata")
    }
    pub fn serialize<S: Serializer>(v: &[u8; 32], s: S) -> Result<S::Ok, S::Error> {
        s.serialize_str(&encode_hex(v))
    }
}

mod hex_bytes {
    use super::*;
    pub fn deserialize<'de, D: Deserializer<'de>>(d: D) -> Result<Vec<u8>, D::Error> {
        let s = String::deserialize(d)?;
        decode_hex(&s).map_err(D::Error::custom)
    }
    pub fn serialize<S: Serializer>(v: &[u8], s: S) -> Result<S::Ok, S::Error> {
        s.serialize_str(&encode_hex(v))
    }
}

mod hex32_list {
    use super::*;
    pub fn deserialize<'de, D: Deserializer<'de>>(d: D) -> Result<Vec<[u8; 32]>, D::Error> {
        let texts = Vec::<String>::deserialize(d)?;
        let mut out = Vec::new();
        for t in texts {
            let v = decode_hex(&t).map_err(D::Error::custom)?;
            out.push(v.try_into().map_err(|_| D::Error::custom("attesi 32 byte"))?);
        }
        Ok(out)
    }
    pub fn serialize<S: Serializer>(v: &[[u8; 32]], s: S) -> Result<S::Ok, S::Error> {
        let texts: Vec<String> = v.iter().map(|x| encode_hex(x)).collect();
        texts.serialize(s)
    }
}

mod tre_stati {
    use super::*;
    pub fn deserialize<'de, D: Deserializer<'de>>(d: D) -> Result<Option<Option<String>>, D::Error> {
        Option::<String>::deserialize(d).map(Some)
    }
    pub fn serialize<S: Serializer>(v: &Option<Option<String>>, s: S) -> Result<S::Ok, S::Error> {
        match v {
            Some(inner) => inner.serialize(s),
            None => s.serialize_none(),
        }
    }
}

#[derive(Debug, Clone, Copy)]
struct Uuid([u8; 16]);

fn parse_uuid(s: &str) -> Option<Uuid> {
    let plain = |d: &str| -> Option<Uuid> {
        if d.len() != 32 {
            return None;
        }
        let v = decode_hex(d).ok()?;
        Some(Uuid(v.try_into().ok()?))
    };
    let hyphenated = |t: &str| -> Option<Uuid> {
        let b = t.as_bytes();
        if b.len() != 36 {
            return None;
        }
        let mut digits = String::new();
        for (i, &c) in b.iter().enumerate() {
            let place = i == 8 || i == 13 || i == 18 || i == 23;
            if place != (c == b'-') {
                return None;
            }
            if !place {
                digits.push(c as char);
            }
        }
        plain(&digits)
    };
    let b = s.as_bytes();
    match b.len() {
        32 => plain(s),
        36 => hyphenated(s),
        38 => {
            if b[0] != b'{' || b[37] != b'}' {
                return None;
            }
            hyphenated(std::str::from_utf8(&b[1..37]).ok()?)
        }
        45 => {
            if !b[..9].eq_ignore_ascii_case(b"urn:uuid:") {
                return None;
            }
            hyphenated(std::str::from_utf8(&b[9..]).ok()?)
        }
        _ => None,
    }
}

impl<'de> Deserialize<'de> for Uuid {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> serde::de::Visitor<'de> for V {
            type Value = Uuid;
            fn expecting(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
                f.write_str("a formatted UUID string")
            }
            fn visit_str<E: serde::de::Error>(self, s: &str) -> Result<Uuid, E> {
                parse_uuid(s).ok_or_else(|| match s.len() {
                    32 | 36 | 38 | 45 => E::custom("UUID parsing failed: invalid character or group layout"),
                    n => E::custom(format!("UUID parsing failed: invalid length {}", n)),
                })
            }
        }
        d.deserialize_str(V)
    }
}

impl Serialize for Uuid {
    fn serialize<S: Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
        let h = encode_hex(&self.0);
        s.serialize_str(&format!("{}-{}-{}-{}-{}", &h[0..8], &h[8..12], &h[12..16], &h[16..20], &h[20..32]))
    }
}

// ---- the test records -----------------------------------------------------------------

#[derive(Serialize, Deserialize)]
#[serde(tag = "kind", rename_all = "snake_case")]
enum RealmId {
    Public,
    Tenant { id: Uuid },
}

#[derive(Serialize, Deserialize)]
struct IdentityAddress {
    realm: RealmId,
    aci: Uuid,
}

#[derive(Serialize, Deserialize)]
struct Campione {
    testo: String,
    piccolo: u8,
    medio: u16,
    ampio: u32,
    grande: u64,
    stretto: i32,
    segnato: i64,
    acceso: bool,
    #[serde(with = "hex32")]
    chiave: [u8; 32],
    #[serde(with = "hex64")]
    firma: [u8; 64],
    id: Uuid,
    nota: Option<String>,
    #[serde(default)]
    dati: Vec<u8>,
    #[serde(default, skip_serializing_if = "Vec::is_empty")]
    nomi: Vec<String>,
    #[serde(default)]
    attivo: bool,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "snake_case")]
enum Colore {
    Rosso,
    Verde,
    Blu,
}

#[derive(Serialize, Deserialize)]
#[serde(tag = "type", rename_all = "snake_case")]
enum Evento {
    Vuoto,
    Testo {
        testo: String,
        #[serde(default)]
        forte: bool,
    },
    Numero {
        valore: u64,
    },
    #[serde(other)]
    Ignoto,
}

#[derive(Serialize, Deserialize)]
#[serde(tag = "kind", rename_all = "snake_case")]
enum Comando {
    Apri { id: Uuid },
    Chiudi,
}

#[derive(Serialize, Deserialize)]
struct Cornice {
    indirizzo: IdentityAddress,
    colore: Colore,
    evento: Evento,
    comando: Option<Comando>,
    #[serde(default, skip_serializing_if = "Option::is_none", with = "tre_stati")]
    sfondo: Option<Option<String>>,
    #[serde(default)]
    mappa: BTreeMap<String, u32>,
    #[serde(default, with = "hex_bytes")]
    kem: Vec<u8>,
    #[serde(default)]
    ids: Vec<Uuid>,
    #[serde(default, with = "chiave")]
    segreto: [u8; 32],
    #[serde(default)]
    n_f: [u8; 4],
    #[serde(default, with = "hex32_list")]
    percorso: Vec<[u8; 32]>,
    #[serde(default)]
    sigillo: Option<Sigillo>,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "snake_case")]
enum Esito {
    Ammesso {
        posto: u32,
    },
    Esaurito,
    Rinviato {
        quando_ms: u64,
        #[serde(default)]
        motivo: Option<String>,
    },
}

#[derive(Serialize, Deserialize)]
#[serde(tag = "species", content = "value", rename_all = "snake_case")]
enum Etichetta {
    Nome { handle: String },
    Vuota,
}

#[derive(Serialize, Deserialize)]
#[serde(untagged)]
enum Sigillo {
    Chiuso(Chiuso),
    Numero(u64),
    Testo(String),
}

#[derive(Serialize, Deserialize)]
struct Resto {
    nome: String,
    #[serde(default)]
    livello: u8,
}

#[derive(Serialize, Deserialize)]
struct Impostazioni {
    versione: u32,
    #[serde(flatten)]
    resto: Resto,
    #[serde(default)]
    ultimo: bool,
}

#[derive(Serialize, Deserialize)]
#[serde(deny_unknown_fields)]
struct Rigido {
    a: u8,
    #[serde(flatten)]
    resto: Resto,
}

#[derive(Serialize, Deserialize)]
#[serde(deny_unknown_fields)]
struct Chiuso {
    a: u8,
    b: Option<String>,
}

// ---- running the cases ------------------------------------------------------------------

fn run<T: for<'de> Deserialize<'de> + Serialize>(form: &str, input: &[u8]) -> String {
    let read: Result<T, serde_json::Error> = match form {
        "text" => serde_json::from_slice(input),
        "buffered" => match serde_json::from_slice::<Content>(input) {
            Ok(c) => T::deserialize(ContentDeserializer::<serde_json::Error>::new(c)),
            Err(e) => Err(e),
        },
        _ => match serde_json::from_slice::<serde_json::Value>(input) {
            Ok(v) => T::deserialize(v),
            Err(e) => Err(e),
        },
    };
    match read {
        Ok(v) => format!("ok {}", serde_json::to_string(&v).unwrap()),
        Err(e) => e.to_string(),
    }
}

fn run_record(record: &str, form: &str, input: &[u8]) -> String {
    match record {
        "Campione" => run::<Campione>(form, input),
        "Cornice" => run::<Cornice>(form, input),
        "Chiuso" => run::<Chiuso>(form, input),
        "IdentityAddress" => run::<IdentityAddress>(form, input),
        "RealmId" => run::<RealmId>(form, input),
        "Evento" => run::<Evento>(form, input),
        "Comando" => run::<Comando>(form, input),
        "Sigillo" => run::<Sigillo>(form, input),
        "Esito" => run::<Esito>(form, input),
        "Impostazioni" => run::<Impostazioni>(form, input),
        "Rigido" => run::<Rigido>(form, input),
        "Etichetta" => run::<Etichetta>(form, input),
        "Vec<Esito>" => run::<Vec<Esito>>(form, input),
        "Colore" => run::<Colore>(form, input),
        "Vec<u8>" => run::<Vec<u8>>(form, input),
        "Vec<Uuid>" => run::<Vec<Uuid>>(form, input),
        "Vec<String>" => run::<Vec<String>>(form, input),
        "Option<u32>" => run::<Option<u32>>(form, input),
        "i32" => run::<i32>(form, input),
        "u64" => run::<u64>(form, input),
        "String" => run::<String>(form, input),
        "Value" => run::<serde_json::Value>(form, input),
        _ => panic!("no record {}", record),
    }
}

struct Cases {
    list: Vec<(String, String, String)>,
}

const FORMS: [&str; 3] = ["text", "buffered", "parsed"];

impl Cases {
    fn all_forms(&mut self, record: &str, input: &str) {
        for f in FORMS {
            self.list.push((record.to_string(), f.to_string(), input.to_string()));
        }
    }
    fn text(&mut self, record: &str, input: &str) {
        self.list.push((record.to_string(), "text".to_string(), input.to_string()));
    }
}

fn object(members: &[(&str, String)]) -> String {
    let parts: Vec<String> = members.iter().map(|(k, v)| format!("\"{}\":{}", k, v)).collect();
    format!("{{{}}}", parts.join(","))
}

fn array(members: &[(&str, String)]) -> String {
    let parts: Vec<String> = members.iter().map(|(_, v)| v.clone()).collect();
    format!("[{}]", parts.join(","))
}

// Every member swapped for a value of each JSON kind, removed, given twice; the array form
// cut short at every length and given one element too many.
fn member_mutations(cases: &mut Cases, record: &str, base: &[(&str, String)]) {
    let swaps = ["null", "true", "0", "-1", "1.5", "\"x\"", "[]", "{}", "256", "4294967296", "1e3"];
    cases.all_forms(record, &object(base));
    cases.all_forms(record, &array(base));
    for i in 0..base.len() {
        for s in swaps {
            let mut m = base.to_vec();
            m[i].1 = s.to_string();
            cases.all_forms(record, &object(&m));
        }
        let mut removed = base.to_vec();
        removed.remove(i);
        cases.all_forms(record, &object(&removed));
        let mut twice = base.to_vec();
        twice.push(base[i].clone());
        cases.all_forms(record, &object(&twice));
        cases.all_forms(record, &array(&base[..i]));
    }
    let mut longer = base.to_vec();
    longer.push(("extra", "1".to_string()));
    cases.all_forms(record, &array(&longer));
    let mut reordered = base.to_vec();
    reordered.reverse();
    reordered.insert(1, ("sconosciuto", "[{\"a\":[1,{\"b\":null}]},\"\\u0041\"]".to_string()));
    cases.all_forms(record, &object(&reordered));
}

fn q(s: &str) -> String {
    format!("\"{}\"", s)
}

fn main() {
    let mut cases = Cases { list: Vec::new() };
    let uuid = "0123abcd-4567-89ef-0123-456789abcdef";
    let key = "00".repeat(31) + "ff";
    let sig = "ab".repeat(64);
    let campione: Vec<(&str, String)> = vec![
        ("testo", q("ciao")),
        ("piccolo", "255".to_string()),
        ("medio", "65535".to_string()),
        ("ampio", "4294967295".to_string()),
        ("grande", "18446744073709551615".to_string()),
        ("stretto", "-2147483648".to_string()),
        ("segnato", "-9223372036854775808".to_string()),
        ("acceso", "true".to_string()),
        ("chiave", q(&key)),
        ("firma", q(&sig)),
        ("id", q(uuid)),
        ("nota", "null".to_string()),
        ("dati", "[0,7,255]".to_string()),
        ("nomi", "[\"a\",\"b\"]".to_string()),
        ("attivo", "false".to_string()),
    ];
    member_mutations(&mut cases, "Campione", &campione);
    let cornice: Vec<(&str, String)> = vec![
        ("indirizzo", format!("{{\"realm\":{{\"kind\":\"tenant\",\"id\":\"{}\"}},\"aci\":\"{}\"}}", uuid, uuid)),
        ("colore", q("verde")),
        ("evento", "{\"type\":\"testo\",\"testo\":\"t\"}".to_string()),
        ("comando", format!("{{\"kind\":\"apri\",\"id\":\"{}\"}}", uuid)),
        ("sfondo", "null".to_string()),
        ("mappa", "{\"b\":2,\"a\":1}".to_string()),
        ("kem", q("00ff")),
        ("ids", format!("[\"{}\"]", uuid)),
        ("segreto", q(&key)),
        ("n_f", "[1,2,3,4]".to_string()),
        ("percorso", format!("[\"{}\"]", key)),
        ("sigillo", "{\"a\":2}".to_string()),
    ];
    member_mutations(&mut cases, "Cornice", &cornice);
    let chiuso: Vec<(&str, String)> = vec![("a", "1".to_string()), ("b", q("x"))];
    member_mutations(&mut cases, "Chiuso", &chiuso);

    // Truncated at every byte: the end-of-text errors and their positions.
    let whole = object(&cornice);
    for i in 0..whole.len() {
        cases.text("Cornice", &whole[..i]);
    }
    let whole = object(&campione);
    for i in (0..whole.len()).step_by(7) {
        cases.text("Campione", &whole[..i]);
    }

    let hand: Vec<(&str, &str)> = vec![
        // Hex members.
        ("Campione", "{\"chiave\":\"0g\"}"),
        ("Cornice", "{\"segreto\":\"00\"}"),
        ("Cornice", "{\"percorso\":[\"zz\",5]}"),
        ("Cornice", "{\"percorso\":[\"zz\",\"00\"]}"),
        ("Cornice", "{\"percorso\":[\"000\"]}"),
        ("Cornice", "{\"kem\":\"ABC\"}"),
        ("Cornice", "{\"kem\":\"\u{e9}0\"}"),
        ("Cornice", "{\"kem\":\"0\\u0001\"}"),
        ("Cornice", "{\"kem\":\"'0\"}"),
        ("Cornice", "{\"kem\":\"AbCd\" , \"colore\":1}"),
        ("Cornice", "{\"n_f\":[1,2,3]}"),
        ("Cornice", "{\"n_f\":[1,2,3,4,5]}"),
        ("Cornice", "{\"n_f\":[1,2,3,256]}"),
        // Realms and addresses.
        ("RealmId", "{\"kind\":\"public\"}"),
        ("RealmId", "{\"kind\":\"public\",\"id\":\"nope\"}"),
        ("RealmId", "{\"id\":\"0123ABCD456789EF0123456789ABCDEF\",\"kind\":\"tenant\"}"),
        ("RealmId", "{\"kind\":\"tenant\"}"),
        ("RealmId", "{\"kind\":\"PUBLIC\"}"),
        ("RealmId", "{\"kind\":\"Public\"}"),
        ("RealmId", "{\"kind\":1}"),
        ("RealmId", "{\"kind\":9}"),
        ("RealmId", "{\"kind\":null}"),
        ("RealmId", "{\"kind\":\"public\",\"kind\":\"public\"}"),
        ("RealmId", "{\"id\":1}"),
        ("RealmId", "{}"),
        ("RealmId", "[]"),
        ("RealmId", "[\"public\"]"),
        ("RealmId", "[\"public\",1]"),
        ("RealmId", "[\"tenant\"]"),
        ("RealmId", "[\"tenant\",\"{0123abcd-4567-89ef-0123-456789abcdef}\"]"),
        ("RealmId", "[\"tenant\",\"0123abcd-4567-89ef-0123-456789abcdef\",2]"),
        ("RealmId", "\"public\""),
        ("RealmId", "null"),
        ("RealmId", "7"),
        ("RealmId", "{\"kind\":\"tenant\",\"id\":\"x\",\"id\":\"y\"}"),
        ("RealmId", "{\"kind\":\"tenant\",\"id\":\"urn:uuid:0123ABCD-4567-89EF-0123-456789ABCDEF\"}"),
        ("IdentityAddress", "{\"aci\":\"0123abcd456789ef0123456789abcdef\",\"realm\":{\"kind\":\"public\"}}"),
        ("IdentityAddress", "[{\"kind\":\"public\"},\"0123abcd-4567-89ef-0123-456789abcdef\"]"),
        ("IdentityAddress", "[{\"kind\":\"public\"},\"0123abcd-4567-89ef-0123-456789abcdef\",3]"),
        ("IdentityAddress", "[{\"kind\":\"public\"}]"),
        ("IdentityAddress", "[]"),
        ("IdentityAddress", "{\"realm\":{\"kind\":\"public\"}}"),
        ("IdentityAddress", "{\"aci\":\"0123abcd-4567-89ef-0123-456789abcdef\"}"),
        ("IdentityAddress", "{}"),
        ("IdentityAddress", "\"realm:PUBLIC\""),
        ("IdentityAddress", "{\"realm\":{\"kind\":\"public\"},\"aci\":\"0123abcd-4567-89ef-0123-456789abcde\"}"),
        ("IdentityAddress", "{\"realm\":{\"kind\":\"public\"},\"aci\":\"0123abcd-4567-89ef-0123-456789abcdeg\"}"),
        ("IdentityAddress", "{\"realm\":{\"kind\":\"public\"},\"aci\":\"(0123abcd-4567-89ef-0123-456789abcdef)\"}"),
        ("IdentityAddress", "{\"realm\":{\"kind\":\"public\"},\"aci\":\"urn:uuid:0123abcd-4567-89ef-0123-456789abcdef\"}"),
        ("IdentityAddress", "{\"realm\":{\"kind\":\"public\"},\"aci\":\"URN:UUID:0123abcd-4567-89ef-0123-456789abcdef\"}"),
        ("IdentityAddress", "{\"realm\":{\"kind\":\"public\"},\"aci\":7}"),
        ("IdentityAddress", "{\"realm\":{\"kind\":\"tenant\"},\"aci\":\"0123abcd-4567-89ef-0123-456789abcdef\"}"),
        ("IdentityAddress", "{\"realm\":{\"kind\":\"other\"},\"aci\":\"0123abcd-4567-89ef-0123-456789abcdef\"}"),
        // Tagged enumerations.
        ("Evento", "{\"type\":\"vuoto\",\"x\":[1,2]}"),
        ("Evento", "{\"testo\":\"a\",\"type\":\"testo\"}"),
        ("Evento", "{\"type\":\"testo\",\"testo\":\"a\",\"testo\":\"b\"}"),
        ("Evento", "{\"type\":\"testo\"}"),
        ("Evento", "{\"type\":\"testo\",\"testo\":1}"),
        ("Evento", "{\"type\":\"numero\",\"valore\":-1}"),
        ("Evento", "{\"type\":\"numero\",\"valore\":1.0}"),
        ("Evento", "{\"type\":\"altro\",\"valore\":1}"),
        ("Evento", "{\"type\":2,\"valore\":3}"),
        ("Evento", "{\"type\":0}"),
        ("Evento", "{\"type\":9}"),
        ("Evento", "{\"type\":true}"),
        ("Evento", "{\"valore\":1}"),
        ("Evento", "{\"type\":\"numero\",\"type\":\"numero\"}"),
        ("Evento", "[\"numero\",5]"),
        ("Evento", "[\"numero\"]"),
        ("Evento", "[\"numero\",5,6]"),
        ("Evento", "[\"testo\",\"a\"]"),
        ("Evento", "[\"vuoto\"]"),
        ("Evento", "[\"vuoto\",1]"),
        ("Evento", "[\"ignoto\"]"),
        ("Evento", "[]"),
        ("Evento", "[1]"),
        ("Evento", "\"testo\""),
        ("Evento", "true"),
        ("Evento", "-3"),
        ("Evento", "2.5"),
        ("Evento", "null"),
        ("Evento", "{\"type\":\"testo\",\"testo\":\"a\"} x"),
        ("Evento", "{\"type\":\"testo\",\"testo\":\"a\"}\r\n  "),
        ("Evento", "{\"type\":\"testo\",\"testo\":\"a\"}{}"),
        ("Evento", "{\"type\":\"testo\",\"testo\":\"a\",}"),
        ("Evento", "{\"type\" \"testo\"}"),
        ("Evento", "{\"type\":\"testo\" \"testo\":\"a\"}"),
        ("Comando", "{\"kind\":\"chiudi\",\"id\":5}"),
        ("Comando", "{\"kind\":\"apri\"}"),
        ("Comando", "{\"kind\":\"aprire\"}"),
        ("Comando", "{\"kind\":\"apri\",\"id\":\"0123abcd-4567-89ef-0123-456789abcdef\",\"id\":1}"),
        ("Comando", "[\"apri\"]"),
        ("Comando", "{\"kind\":5}"),
        // Untagged.
        ("Sigillo", "{\"a\":1}"),
        ("Sigillo", "[7,\"x\"]"),
        ("Sigillo", "[7,\"x\",1]"),
        ("Sigillo", "5"),
        ("Sigillo", "\"x\""),
        ("Sigillo", "{\"a\":1,\"c\":2}"),
        ("Sigillo", "-1"),
        ("Sigillo", "null"),
        ("Sigillo", "[1]"),
        ("Sigillo", "{\"a\":1"),
        ("Cornice", "{\"sigillo\":true}"),
        // Keyed by the tag, with data.
        ("Esito", "\"esaurito\""),
        ("Esito", "{\"esaurito\":null}"),
        ("Esito", "{\"esaurito\":{}}"),
        ("Esito", "{\"esaurito\":1}"),
        ("Esito", "\"ammesso\""),
        ("Esito", "{\"ammesso\":{\"posto\":3}}"),
        ("Esito", "{\"ammesso\":[3]}"),
        ("Esito", "{\"ammesso\":[]}"),
        ("Esito", "{\"ammesso\":[3,4]}"),
        ("Esito", "{\"ammesso\":3}"),
        ("Esito", "{\"ammesso\":null}"),
        ("Esito", "{\"ammesso\":{}}"),
        ("Esito", "{\"ammesso\":{\"posto\":1},\"x\":1}"),
        ("Esito", "{\"ammesso\":{\"posto\":1}"),
        ("Esito", "{}"),
        ("Esito", "{\"altro\":1}"),
        ("Esito", "\"altro\""),
        ("Esito", "5"),
        ("Esito", "[\"ammesso\"]"),
        ("Esito", "{\"rinviato\":{\"quando_ms\":1}}"),
        ("Esito", "{\"rinviato\":[1]}"),
        ("Esito", "{\"rinviato\":[1,null,3]}"),
        ("Esito", "{\"rinviato\":{\"quando_ms\":1,\"quando_ms\":2}}"),
        ("Vec<Esito>", "[\"esaurito\", {\"ammesso\" : {\"posto\":2}} ,\"ammesso\"]"),
        ("Vec<Esito>", "[{\"ammesso\":{\"posto\":-2}}]"),
        ("Vec<Esito>", "[{\"rinviato\":{}}]"),
        // Tag and content side by side.
        ("Etichetta", "{\"species\":\"nome\",\"value\":{\"handle\":\"a\"}}"),
        ("Etichetta", "{\"value\":{\"handle\":\"a\"},\"species\":\"nome\"}"),
        ("Etichetta", "{\"species\":\"nome\",\"x\":[1],\"value\":{\"handle\":\"a\"},\"y\":2}"),
        ("Etichetta", "{\"species\":\"vuota\"}"),
        ("Etichetta", "{\"species\":\"vuota\",\"value\":null}"),
        ("Etichetta", "{\"species\":\"vuota\",\"value\":{}}"),
        ("Etichetta", "{\"species\":\"vuota\",\"value\":[1]}"),
        ("Etichetta", "{\"value\":[1],\"species\":\"vuota\"}"),
        ("Etichetta", "{\"species\":\"nome\"}"),
        ("Etichetta", "{\"value\":{}}"),
        ("Etichetta", "{}"),
        ("Etichetta", "{\"species\":\"nome\",\"species\":\"x\"}"),
        ("Etichetta", "{\"value\":1,\"value\":2}"),
        ("Etichetta", "{\"species\":\"nome\",\"value\":{\"handle\":\"a\"},\"value\":1}"),
        ("Etichetta", "{\"value\":{\"handle\":\"a\"},\"species\":\"nome\",\"species\":1}"),
        ("Etichetta", "{\"species\":\"altro\",\"value\":1}"),
        ("Etichetta", "[\"nome\",{\"handle\":\"a\"}]"),
        ("Etichetta", "[\"nome\",{\"handle\":\"a\"},3]"),
        ("Etichetta", "[\"nome\"]"),
        ("Etichetta", "[]"),
        ("Etichetta", "[\"vuota\",null]"),
        ("Etichetta", "\"nome\""),
        ("Etichetta", "5"),
        ("Etichetta", "{\"species\":1,\"value\":null}"),
        ("Etichetta", "{\"species\":0,\"value\":{\"handle\":\"x\"}}"),
        ("Etichetta", "{\"value\":{\"handle\":3},\"species\":\"nome\"}"),
        ("Etichetta", "{\"value\":[\"h\",2],\"species\":\"nome\"}"),
        ("Etichetta", "{\"species\":\"nome\",\"value\":[\"h\"]}"),
        ("Etichetta", "{\"species\":\"nome\",\"value\": [ ] }"),
        ("Etichetta", "{\"species\":\"nome\",\"value\":\"h\"}"),
        ("Etichetta", "{\"species\":\"vuota\",\"value\":[ 1 ] }"),
        ("Etichetta", "{\"value\":{\"handle\":\"a\"},\"species\":\"nome\",\"z\":}"),
        // Flattened parts.
        ("Impostazioni", "{\"versione\":1,\"nome\":\"n\",\"livello\":2,\"ultimo\":true}"),
        ("Impostazioni", "{\"nome\":\"n\",\"x\":[{}],\"versione\":1}"),
        ("Impostazioni", "{\"versione\":1}"),
        ("Impostazioni", "{\"nome\":\"n\"}"),
        ("Impostazioni", "{\"versione\":1,\"nome\":\"n\",\"nome\":\"m\"}"),
        ("Impostazioni", "{\"versione\":1,\"versione\":2,\"nome\":\"n\"}"),
        ("Impostazioni", "{\"versione\":1,\"nome\":5}"),
        ("Impostazioni", "{\"versione\":1,\"nome\":\"n\",\"livello\":256}"),
        ("Impostazioni", "{\"versione\":1,\"nome\":\"n\",\"resto\":{}}"),
        ("Impostazioni", "{\"versione\":\"1\",\"nome\":\"n\"}"),
        ("Impostazioni", "[1,{\"nome\":\"n\"},true]"),
        ("Impostazioni", "\"x\""),
        ("Impostazioni", "{\"versione\":1,\"nome\":\"n\" \"x\":1}"),
        ("Rigido", "{\"a\":1,\"nome\":\"n\"}"),
        ("Rigido", "{\"a\":1,\"nome\":\"n\",\"z\":1,\"y\":2}"),
        ("Rigido", "{\"z\":1,\"a\":1}"),
        // Unit enumerations.
        ("Colore", "\"blu\""),
        ("Colore", "\"Blu\""),
        ("Colore", "{\"blu\":null}"),
        ("Colore", "{\"blu\":{}}"),
        ("Colore", "{\"blu\":1}"),
        ("Colore", "{\"blu\":null,\"rosso\":null}"),
        ("Colore", "{}"),
        ("Colore", "{1:null}"),
        ("Colore", "{\"giallo\":null}"),
        ("Colore", "1"),
        ("Colore", "[\"blu\"]"),
        ("Colore", "true"),
        ("Colore", "null"),
        ("Colore", ""),
        ("Colore", "{\"blu\""),
        ("Colore", "{\"blu\":null"),
        ("Colore", "{\"blu\":nul}"),
        // Lists, numbers and texts.
        ("Vec<u8>", "[]"),
        ("Vec<u8>", "[0,255,256]"),
        ("Vec<u8>", "[1,-1]"),
        ("Vec<u8>", "[1,\"2\"]"),
        ("Vec<u8>", "\"0102\""),
        ("Vec<u8>", "[1,,2]"),
        ("Vec<u8>", "[1 2]"),
        ("Vec<u8>", "[1,]"),
        ("Vec<u8>", "[01]"),
        ("Vec<Uuid>", "[\"0123abcd-4567-89ef-0123-456789abcdef\",\"x\"]"),
        ("Vec<Uuid>", "[\"0123ABCD-4567-89EF-0123-456789ABCDEF\",\"{0123abcd-4567-89ef-0123-456789abcdef}\"]"),
        ("Vec<Uuid>", "[3]"),
        ("Vec<String>", "[\"a\",null]"),
        ("Vec<String>", "{\"a\":1}"),
        ("Vec<String>", "[\"\\ud83d\\ude00\",\"\\u00e9\",\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"]"),
        ("Vec<String>", "[\"\\ud83d\"]"),
        ("Vec<String>", "[\"\\ud83dx\"]"),
        ("Vec<String>", "[\"\\ude00\"]"),
        ("Vec<String>", "[\"\\ud83d\\u0041\"]"),
        ("Vec<String>", "[\"\\u12\"]"),
        ("Vec<String>", "[\"\\u12G4\"]"),
        ("Vec<String>", "[\"\\x\"]"),
        ("Vec<String>", "[\"a\u{1}b\"]"),
        ("Vec<String>", "[\"a\tb\"]"),
        ("Vec<String>", "[\"abc"),
        ("Vec<String>", "[\"abc\\"),
        ("Option<u32>", "null"),
        ("Option<u32>", "nul"),
        ("Option<u32>", "nulx"),
        ("Option<u32>", "4294967295"),
        ("Option<u32>", "4294967296"),
        ("Option<u32>", "1.5"),
        ("Option<u32>", "-0"),
        ("Option<u32>", "\"1\""),
        ("i32", "2147483647"),
        ("i32", "2147483648"),
        ("i32", "-2147483649"),
        ("i32", "-"),
        ("i32", "-x"),
        ("i32", "1."),
        ("i32", "1.x"),
        ("i32", "1e"),
        ("i32", "1e+"),
        ("i32", "1ex"),
        ("i32", "00"),
        ("i32", "1e400"),
        ("i32", "-1e400"),
        ("i32", "1.25e2"),
        ("i32", "123456789012345678901234"),
        ("i32", "-123456789012345678901234"),
        ("i32", "0.0000001"),
        ("i32", "123456789012345678901."),
        ("i32", "123456789012345678901.e5"),
        ("i32", "1.99999999999999999999999"),
        ("i32", "1e2147483648"),
        ("i32", "0e2147483648"),
        ("i32", "1e-2147483648"),
        ("i32", "tru"),
        ("i32", "falsy"),
        ("i32", "+1"),
        ("i32", "\n\n  7"),
        ("i32", "\n\n  x"),
        ("u64", "18446744073709551616"),
        ("u64", "-9223372036854775809"),
        ("u64", " 5 "),
        ("u64", "5 5"),
        ("u64", "5,"),
        ("String", "\"a\\\"b\\\\c\\td\\u0001\u{e9}/\""),
        ("String", "\"\\u0000\""),
        ("String", "[\"x\"]"),
        ("String", "{\"a\":[1,{\"b\":null}]}"),
        ("String", "\"\\u00\""),
        ("String", "  "),
        // Nesting and skipped members.
        ("Chiuso", "{\"a\":1,\"c\":2}"),
        ("Chiuso", "{\"c\":2,\"a\":1}"),
        ("Cornice", "{\"x\":[1,2,{\"y\":[[]]}],\"x\":1}"),
        ("Cornice", "{\"x\":[1,2,{\"y\":[[]]}}"),
        ("Cornice", "{\"x\":[1 2]}"),
        ("Cornice", "{\"x\":{\"y\" 1}}"),
        ("Cornice", "{\"x\":{1:1}}"),
        ("Cornice", "{\"x\":{\"a\":1,}}"),
        ("Cornice", "{\"x\":[1,]}"),
        ("Cornice", "{\"x\":-}"),
        ("Cornice", "{\"x\":1.}"),
        ("Cornice", "{\"x\":\"\\q\"}"),
        ("Cornice", "{\"x\":nan}"),
        ("Cornice", "{\"x\":[{\"a\":\"b\"},{\"c\":[true,false,null]}]"),
    ];
    for (record, input) in hand {
        cases.all_forms(record, input);
    }

    // Parsed values written back: keys sorted, the last of a repeated key kept, floats in
    // the writer's shortest form.
    let values = [
        "1.0", "1e21", "1e16", "1e15", "1.5e-7", "0.001", "0.0001", "0.00001", "123456789.125", "-0.0",
        "-2.5", "12345678901234567890.5", "18446744073709551616", "-9223372036854775809", "5e-324",
        "1.7976931348623157e308", "[1,2.5,{\"b\":1,\"a\":[null,true]}]", "{\"a\":1,\"a\":2}",
        "{\"b\":1,\"a\":2,\"\\u00e9\":3,\"B\":4}", "\"\\u0001\\u001f\\u007f\\/\"", "[]", "{}",
    ];
    for v in values {
        cases.list.push(("Value".to_string(), "parsed".to_string(), v.to_string()));
    }

    // Nesting: 127 levels read as far as depth goes, 128 fail; a deeply nested skipped member
    // has no depth limit of its own.
    for depth in [126usize, 127, 128, 129] {
        let inner = "[".repeat(depth) + &"]".repeat(depth);
        cases.all_forms("Vec<u8>", &inner);
        cases.all_forms("Cornice", &format!("{{\"x\":{}}}", inner));
        cases.all_forms("Evento", &format!("{{\"type\":\"vuoto\",\"x\":{}}}", inner));
        cases.all_forms("Evento", &format!("{{\"type\":\"vuoto\",\"x\":{}}}", "{\"a\":".repeat(depth) + "1" + &"}".repeat(depth)));
    }

    let out = std::io::stdout();
    let mut out = out.lock();
    for (record, form, input) in &cases.list {
        let result = run_record(record, form, input.as_bytes());
        let line = serde_json::json!({"record": record, "form": form, "input": input, "expect": result});
        writeln!(out, "{}", line).unwrap();
    }
}
