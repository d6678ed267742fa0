// A panel's result line: it stays at the foot of its panel's view, however far the panel is
// scrolled, so that the result of an act is read beside the control the person used, which
// stays where it was.
export const Esito = ({id, testo}: {id: string; testo: string}) => <p id={id} class="esito" role="status" dir="auto">{testo}</p>;
