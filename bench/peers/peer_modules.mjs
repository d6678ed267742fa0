// The npm peers live under tests/ (one package.json for the whole tree): resolve them there.
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "..", "..", "tests", "package.json"));

export async function peer(name) {
  return import(pathToFileURL(require.resolve(name)).href);
}

// Mean time of `op` in milliseconds, over at least `minSeconds` and `minRuns` runs, after as
// long again of runs (at least one) for the JIT to settle: the peer is timed at its best.
export async function timeOf(op, minSeconds, minRuns = 3) {
  const loop = async (runsAtLeast) => {
    let runs = 0;
    let elapsed = 0;
    const start = process.hrtime.bigint();
    while (runs < runsAtLeast || elapsed < minSeconds * 1e3) {
      await op();
      runs++;
      elapsed = Number(process.hrtime.bigint() - start) / 1e6;
    }
    return elapsed / runs;
  };
  await loop(1);
  return loop(minRuns);
}
