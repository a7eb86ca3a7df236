// The module's listing run against the native program's listing. The
// listing run decides, reports and says all an extraction does and copies
// no file's data out of the module: it is what the page shows its table
// after (the files' data follow in a second run), and what the native
// program does with -l. Timed here:
// - native: the native program listing each image (`-l`), a process
//   started from this small one: a process holding a large heap, as the
//   tests' and the module's do, starts another several times slower, and
//   the native time with it;
// - node: the module's listing run, in a child process of its own that
//   holds the module and times each run it is asked for;
// and from browser-test.mjs, which timed it on the page:
// - Chromium: from the page's call to the listing's result in its hands.
// On two cores that other work may share, both are warmed up first, then
// taken in rounds that alternate native, node and the images, and the
// medians are kept. Prints a short table, and fails where either ratio is
// over MOST.
//   node timing-table.mjs BUILD_WEB CHROMIUM_JSON MOST NATIVE_BINARY IMAGE...
import { fork, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const WARM_UP = 2;
const ROUNDS = 15;

// The child: loads the module and the images, then lists the image it is
// sent and answers the time it took.
if (process.argv[2] === '--listing-child') {
  const { createExtractor } = await import(pathToFileURL(resolve(process.argv[3], 'd88extract.mjs')).href);
  const extractor = await createExtractor();
  const images = new Map();
  process.on('message', async (image) => {
    if (!images.has(image)) images.set(image, new Uint8Array(readFileSync(image)));
    const bytes = images.get(image);
    const started = performance.now();
    await extractor.extract(bytes, { name: basename(image), listing: true });
    process.send(performance.now() - started);
  });
  process.send('ready');
} else {
  const [buildWeb, chromiumFile, mostGiven, native, ...images] = process.argv.slice(2);
  const most = Number(mostGiven);
  const inChromium = JSON.parse(readFileSync(chromiumFile, 'utf8'));
  const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
  const row = (...cells) =>
    console.log(cells.map((cell, i) => (i ? String(cell).padStart(10) : String(cell).padEnd(18))).join(''));

  const child = fork(fileURLToPath(import.meta.url), ['--listing-child', buildWeb], { stdio: 'inherit' });
  const answer = () => new Promise((done) => child.once('message', done));
  await answer();  // ready
  const times = new Map(images.map((image) => [image, { native: [], node: [] }]));
  for (let round = -WARM_UP; round < ROUNDS; ++round) {
    for (const image of images) {
      const started = performance.now();
      spawnSync(native, [image, '-l'], { stdio: 'ignore' });
      const nativeMs = performance.now() - started;
      const replied = answer();
      child.send(image);
      const nodeMs = await replied;
      if (round < 0) continue;
      times.get(image).native.push(nativeMs);
      times.get(image).node.push(nodeMs);
    }
  }
  child.disconnect();

  console.log('the listing run (the table\'s time; the files\' data follow) against the native -l, medians in ms:');
  row('image', 'native -l', 'node', 'ratio', 'Chromium', 'ratio');
  const over = [];
  for (const image of images) {
    const name = basename(image);
    const nativeMs = median(times.get(image).native);
    const nodeMs = median(times.get(image).node);
    const chromiumMs = inChromium[name]?.chromium;
    const ratios = { node: nodeMs / nativeMs, Chromium: chromiumMs / nativeMs };
    row(name, nativeMs.toFixed(1), nodeMs.toFixed(1), ratios.node.toFixed(1),
        chromiumMs?.toFixed(1) ?? '-', ratios.Chromium.toFixed(1));
    for (const [where, ratio] of Object.entries(ratios)) {
      if (!(ratio <= most)) over.push(`${name} in ${where}, ${ratio.toFixed(1)} times`);
    }
  }
  if (over.length) {
    console.log(`over ${most} times the native program's time: ${over.join('; ')}`);
    process.exitCode = 1;
  }
}
