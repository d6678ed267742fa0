// Reads one URL per line on standard input and prints, per line, how an independent WHATWG URL
// parser takes it apart: scheme, host, port, user, password and the serialisation, tab
// separated, "-" for what is absent; "failure" when it does not parse. The first argument is
// the folder whose node_modules holds the parser.
import { createInterface } from "node:readline";
import { createRequire } from "node:module";

const require = createRequire(process.argv[2] + "/");
const whatwg = require("whatwg-url");

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  const url = whatwg.parseURL(line);
  if (url === null) {
    console.log("failure");
    continue;
  }
  const scheme = url.scheme;
  const host = url.host === null ? "-" : whatwg.serializeHost(url.host);
  const port = url.port === null ? "-" : String(url.port);
  const password = url.password === "" ? "-" : url.password;
  console.log([scheme, host, port, url.username, password, whatwg.serializeURL(url)].join("\t"));
}
