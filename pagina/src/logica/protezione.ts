// What the settings and the first start's notice say protects the key of this PC's store.
import {testi} from "../testi";

export interface StatoChiave {
  senza_tpm: boolean;
  striscia: boolean;
  protetta_da: string;
}

const kProtezioni: Record<string, string> = {
  tpm: testi.protettaDalTpm, secret_service: testi.protettaDalSecretService, sostituto: testi.protettaDallaCartella,
  ignoto: testi.protezioneIgnota,
};

/** What protects the store's key: without a TPM, a passphrase once set is what does. */
export const testoDellaProtezione = (s: StatoChiave): string => {
  if (!s.senza_tpm && (s.protetta_da === "sostituto" || s.protetta_da === "secret_service")) return testi.protettaDallaPassphrase;
  return kProtezioni[s.protetta_da] ?? testi.protezioneIgnota;
};
