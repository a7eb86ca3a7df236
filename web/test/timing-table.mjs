// The module's time against the native program's: the medians that
// module-test.mjs (node) and browser-test.mjs (Chromium) measured, against
// the native program listing each image (`-l`, a process), timed here, from
// a small process: the tests' own processes hold large heaps, which make
// starting a process several times slower and the native time with it.
// Prints a short table, and fails where either ratio is over MOST.
//   node timing-table.mjs NODE_JSON CHROMIUM_JSON MOST NATIVE_BINARY IMAGE...
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';

const [nodeFile, chromiumFile, mostGiven, native, ...images] = process.argv.slice(2);
const most = Number(mostGiven);
const [inNode, inChromium] = [nodeFile, chromiumFile].map((file) => JSON.parse(readFileSync(file, 'utf8')));
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const row = (...cells) => console.log(cells.map((cell, i) => (i ? String(cell).padStart(9) : String(cell).padEnd(18))).join(''));

row('image', 'native', 'node', 'ratio', 'Chromium', 'ratio');
const over = [];
for (const image of images) {
  const times = [];
  for (let round = 0; round < 9; ++round) {
    const started = performance.now();
    spawnSync(native, [image, '-l'], { stdio: 'ignore' });
    times.push(performance.now() - started);
  }
  const nativeMs = median(times);
  const name = basename(image);
  const [nodeMs, chromiumMs] = [inNode[name]?.node, inChromium[name]?.chromium];
  const ratios = { node: nodeMs / nativeMs, Chromium: chromiumMs / nativeMs };
  row(name, nativeMs.toFixed(1), nodeMs?.toFixed(1) ?? '-', ratios.node.toFixed(1),
      chromiumMs?.toFixed(1) ?? '-', ratios.Chromium.toFixed(1));
  for (const [where, ratio] of Object.entries(ratios)) {
    if (!(ratio <= most)) over.push(`${name} in ${where}, ${ratio.toFixed(1)} times`);
  }
}
if (over.length) {
  console.log(`over ${most} times the native program's time: ${over.join('; ')}`);
  process.exitCode = 1;
}
