// An action's result is printed at its panel's foot, which may be far below the control that
// produced it: it is brought into view, moving the panel no more than showing it takes.

/** What can be scrolled into view: an element, or a stand-in for one. */
export interface Visibile {
  scrollIntoView(o: ScrollIntoViewOptions): void;
}

export const portaInVista = (dove: Visibile | null, testo: string) => {
  if (dove && testo) dove.scrollIntoView({block: "nearest", inline: "nearest"});
};
