// The module's time against the native program's, as module-test.mjs (node)
// and browser-test.mjs (Chromium) measured them, each against the native
// program run in the same rounds: a short table, and a failure where either
// ratio is over MOST.
//   node timing-table.mjs NODE_JSON CHROMIUM_JSON MOST
import { readFileSync } from 'node:fs';

const [nodeFile, chromiumFile, mostGiven] = process.argv.slice(2);
const most = Number(mostGiven);
const [inNode, inChromium] = [nodeFile, chromiumFile].map((file) => JSON.parse(readFileSync(file, 'utf8')));
const row = (...cells) => console.log(cells.map((cell, i) => (i ? String(cell).padStart(9) : String(cell).padEnd(18))).join(''));
const ms = (value) => (value === undefined ? '-' : value.toFixed(1));

row('image', 'native', 'node', 'ratio', 'native', 'Chromium', 'ratio');
const over = [];
for (const name of new Set([...Object.keys(inNode), ...Object.keys(inChromium)])) {
  const [n, c] = [inNode[name] ?? {}, inChromium[name] ?? {}];
  const ratios = { node: n.node / n.native, Chromium: c.chromium / c.native };
  row(name, ms(n.native), ms(n.node), ratios.node.toFixed(1), ms(c.native), ms(c.chromium), ratios.Chromium.toFixed(1));
  for (const [where, ratio] of Object.entries(ratios)) {
    if (!(ratio <= most)) over.push(`${name} in ${where}, ${ratio.toFixed(1)} times`);
  }
}
if (over.length) {
  console.log(`over ${most} times the native program's time: ${over.join('; ')}`);
  process.exitCode = 1;
}
