// The module's listing run against the native program's listing. The
// listing run decides, reports and says all an extraction does and copies
// no file's data out of the module: it is what the page shows its table
// after (the files' data follow in a second run), and what the native
// program does with -l. Timed here, each image in turn in the same rounds:
// - native: the native program listing the image (`-l`), a process started
//   from a small child process of its own: a process holding a large heap,
//   as the module's and the browser's drivers do, starts another several
//   times slower, and the native time with it;
// - node: the module's listing run, in a child process that holds the
//   module and times each run it is asked for;
// - Chromium: the page (BUILD_WEB/d88extract.html) given the image, from
//   its call to the listing's result in its hands (its data-extract-ms).
// On two cores that other work shares, every kind is warmed up first, then
// taken in rounds that alternate them and the images, each round in another
// order, and the medians are kept. Prints a short table, and fails where a
// ratio is over MOST.
//   node timing-table.mjs BUILD_WEB MOST NATIVE_BINARY IMAGE...
import { fork, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const WARM_UP = 2;
const ROUNDS = 15;

// A child that times what it is sent, an image's path, and answers the
// milliseconds it took.
function childTiming(time) {
  process.on('message', async (image) => process.send(await time(image)));
  process.send('ready');
}

const [mode, ...given] = process.argv.slice(2);
if (mode === '--native-child') {
  const [native] = given;
  childTiming((image) => {
    const started = performance.now();
    spawnSync(native, [image, '-l'], { stdio: 'ignore' });
    return performance.now() - started;
  });
} else if (mode === '--listing-child') {
  const { createExtractor } = await import(pathToFileURL(resolve(given[0], 'd88extract.mjs')).href);
  const extractor = await createExtractor();
  const images = new Map();
  childTiming(async (image) => {
    if (!images.has(image)) images.set(image, new Uint8Array(readFileSync(image)));
    const started = performance.now();
    await extractor.extract(images.get(image), { name: basename(image), listing: true });
    return performance.now() - started;
  });
} else {
  const buildWeb = mode;
  const [mostGiven, native, ...images] = given;
  const most = Number(mostGiven);
  const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
  const row = (...cells) =>
    console.log(cells.map((cell, i) => (i ? String(cell).padStart(10) : String(cell).padEnd(18))).join(''));

  const child = async (...args) => {
    const running = fork(fileURLToPath(import.meta.url), args, { stdio: 'inherit' });
    const answer = () => new Promise((done) => running.once('message', done));
    await answer();  // ready
    return {
      time: (image) => {
        const answered = answer();
        running.send(image);
        return answered;
      },
      stop: () => running.disconnect(),
    };
  };
  const nativeChild = await child('--native-child', resolve(native));
  const nodeChild = await child('--listing-child', buildWeb);

  const { launchChromium } = await import('./harness.mjs');
  const browser = await launchChromium();
  const page = await (await browser.newContext()).newPage();
  await page.goto(pathToFileURL(resolve(buildWeb, 'd88extract.html')).href);
  await page.locator('body[data-extractor-ready]').waitFor();
  // One image on the page at a time: given, its data all come, removed.
  const inChromium = async (image) => {
    const shown = page.locator(`section.image[data-image="${basename(image)}"]`);
    await page.setInputFiles('#choose', image);
    await shown.and(page.locator('[data-status][data-state="idle"]')).waitFor({ timeout: 60000 });
    const ms = Number(await page.getAttribute('body', 'data-extract-ms'));
    await shown.locator('button.remove').click();
    await shown.waitFor({ state: 'detached' });
    return ms;
  };

  // One measure: the rounds, the table, and what is over the bound.
  const measure = async () => {
    const kinds = { native: nativeChild.time, node: nodeChild.time, Chromium: inChromium };
    const times = new Map(images.map((image) => [image, { native: [], node: [], Chromium: [] }]));
    for (let round = -WARM_UP; round < ROUNDS; ++round) {
      const order = Object.keys(kinds);
      order.push(...order.splice(0, ((round % order.length) + order.length) % order.length));
      for (const image of images) {
        for (const kind of order) {
          const ms = await kinds[kind](image);
          if (round >= 0) times.get(image)[kind].push(ms);
        }
      }
    }

    console.log(`the listing run (the table's time; the files' data follow) against the native -l, ` +
                `medians of ${ROUNDS} rounds in ms:`);
    row('image', 'native -l', 'node', 'ratio', 'Chromium', 'ratio');
    const over = [];
    for (const image of images) {
      const name = basename(image);
      const [nativeMs, nodeMs, chromiumMs] = ['native', 'node', 'Chromium'].map((kind) => median(times.get(image)[kind]));
      const ratios = { node: nodeMs / nativeMs, Chromium: chromiumMs / nativeMs };
      row(name, nativeMs.toFixed(1), nodeMs.toFixed(1), ratios.node.toFixed(1), chromiumMs.toFixed(1),
          ratios.Chromium.toFixed(1));
      for (const [where, ratio] of Object.entries(ratios)) {
        if (!(ratio <= most)) over.push(`${name} in ${where}, ${ratio.toFixed(1)} times`);
      }
    }
    return over;
  };
  // A bound on time on a machine others share: a miss is measured again,
  // up to three times in all, before it fails, and every table is printed;
  // a real slowing fails them all.
  let over = await measure();
  for (let again = 0; over.length && again < 2; ++again) {
    console.log(`over ${most} times the native program's time: ${over.join('; ')}; measured again`);
    over = await measure();
  }
  nativeChild.stop();
  nodeChild.stop();
  await browser.close();
  if (over.length) {
    console.log(`over ${most} times the native program's time: ${over.join('; ')}`);
    process.exitCode = 1;
  }
}
