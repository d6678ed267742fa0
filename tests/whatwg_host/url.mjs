// Reads lines "<address>" or "<address>\t<base>" on standard input and prints, per line, how
// an independent WHATWG URL parser reads them: "<href>\t<host>" or "failure".
import { createInterface } from "node:readline";
import whatwg from "whatwg-url";

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  const [input, base] = line.split("\t");
  let baseUrl;
  if (base !== undefined) baseUrl = whatwg.basicURLParse(base);
  const url = base !== undefined && baseUrl === null ? null : whatwg.basicURLParse(input, { baseURL: baseUrl ?? undefined });
  if (url === null) console.log("failure");
  else console.log(`${whatwg.serializeURL(url)}\t${url.host === null ? "" : whatwg.serializeHost(url.host)}`);
}
