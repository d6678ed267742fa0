// The readings a panel starts as it opens: what they draw moves what is below, so the panel says
// it is busy until none is left.
import {Osservabile} from "./osservabile";

export class Letture extends Osservabile {
  quante = 0;
  async durante<T>(fatto: () => Promise<T>): Promise<T> {
    this.quante += 1;
    this.cambiato();
    try {
      return await fatto();
    } finally {
      this.quante -= 1;
      this.cambiato();
    }
  }
}
