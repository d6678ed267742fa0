import {useEffect, useRef} from "preact/hooks";
import {posaDelQuadretto} from "../logica/quadretto";

export interface DatiQuadretto {
  lato: number;
  righe: string[];
}

// A QR code drawn module by module, with its quiet zone.
export const Quadretto = ({id, dati}: {id: string; dati: DatiQuadretto | null}) => {
  const tela = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const t = tela.current;
    if (!t || !dati) return;
    const {modulo, margine} = posaDelQuadretto(dati.lato, t.width);
    const g = t.getContext("2d");
    if (!g) return;
    g.fillStyle = "#fff";
    g.fillRect(0, 0, t.width, t.height);
    g.fillStyle = "#000";
    dati.righe.forEach((riga, y) => {
      for (let x = 0; x < riga.length; x++) if (riga[x] === "1") g.fillRect(margine + x * modulo, margine + y * modulo, modulo, modulo);
    });
  }, [dati]);
  return <canvas id={id} ref={tela} width={264} height={264} hidden={!dati} />;
};
