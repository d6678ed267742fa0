// Reads one host per line on standard input and prints, per line, how an independent
// WHATWG URL parser reads "http://<host>/": "ipv4 <address>", "domain <host>" or "failure".
import { createInterface } from "node:readline";
import whatwg from "whatwg-url";

const lines = createInterface({ input: process.stdin });
for await (const host of lines) {
  const url = whatwg.basicURLParse(`http://${host}/`);
  if (url === null) console.log("failure");
  else if (typeof url.host === "number") console.log(`ipv4 ${whatwg.serializeHost(url.host)}`);
  else console.log(`domain ${whatwg.serializeHost(url.host)}`);
}
