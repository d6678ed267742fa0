// What a view listens to: a change tells every listener once.
export class Osservabile {
  private readonly ascoltatori = new Set<() => void>();
  ascolta(fatto: () => void) {
    this.ascoltatori.add(fatto);
    return () => this.ascoltatori.delete(fatto);
  }
  protected cambiato() {
    for (const a of this.ascoltatori) a();
  }
}
