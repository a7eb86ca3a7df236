// The page in real Chromium, opened from disk (file://): images chosen as a
// person would choose them, then what it shows and saves, against the native
// program's report and files. Saves a screenshot with the sample loaded.
//   node browser-test.mjs BUILD_WEB NATIVE_BINARY IMAGE...
import { readFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { unzipSync } from 'fflate';
import { chromium } from 'playwright-core';
import { check, expectEqual, expectTrue, finish, runNative } from './harness.mjs';

const [buildWeb, nativeGiven, ...images] = process.argv.slice(2);
const native = resolve(nativeGiven);
const shiftJis = new TextDecoder('shift_jis');
const pageUrl = pathToFileURL(resolve(buildWeb, 'd88extract.html')).href;

// As the probe of this machine found Chromium starts here: headless, and
// with nothing that would reach for the network.
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
const page = await context.newPage();
const requests = [];
page.on('request', (request) => {
  if (!request.url().startsWith('file:') && !request.url().startsWith('data:') &&
      !request.url().startsWith('blob:')) {
    requests.push(request.url());
  }
});
const errors = [];
page.on('pageerror', (error) => errors.push(error.message));

await check('the page opens from disk', async () => {
  await page.goto(pageUrl);
  expectTrue(await page.locator('#choose').count() === 1, 'no file chooser');
  expectTrue((await page.textContent('.offline')).length > 20, 'no word on network access');
});

async function download(action) {
  const [saved] = await Promise.all([page.waitForEvent('download'), action()]);
  const path = await saved.path();
  return { name: saved.suggestedFilename(), bytes: new Uint8Array(readFileSync(path)) };
}

// The files of a native tree by their names as the page shows and zips them.
function decodedTree(files) {
  const tree = new Map();
  for (const [path, data] of files) {
    const name = shiftJis.decode(Buffer.from(path, 'latin1')).replace(/[\u0000-\u001f\u007f\\]/g, '_');
    tree.set(name, data);
  }
  return tree;
}

for (const imagePath of images) {
  const name = basename(imagePath);
  const bytes = new Uint8Array(readFileSync(imagePath));
  const expected = runNative(native, bytes, true);
  const section = page.locator(`section.image[data-image="${name}"]`);
  await check(`${name}: opens`, async () => {
    await page.setInputFiles('#choose', imagePath);
    await section.waitFor();
    expectEqual(await section.locator('.status').getAttribute('data-status'), String(expected.status), 'status');
  });

  console.log(`${name}: extracted in Chromium in ${await page.getAttribute('body', 'data-extract-ms')} ms`);
  await check(`${name}: the report shown is the native report`, async () => {
    const parts = await section.locator('pre.report').allTextContents();
    expectEqual(parts.join(''), shiftJis.decode(expected.report), 'report');
  });

  await check(`${name}: the tables list every file`, async () => {
    const counts = await section.locator('.count').evaluateAll(
      (spans) => spans.map((span) => Number(span.dataset.files)));
    expectEqual(counts.reduce((a, b) => a + b, 0), expected.files.size, 'files listed');
  });

  await check(`${name}: the map shows every file's sectors`, async () => {
    // Every disk's map, drawn when its part is opened.
    await section.locator('details.disk:not([open]) > summary').evaluateAll(
      (summaries) => summaries.forEach((summary) => summary.click()));
    const marked = await section.locator('details.disk').evaluateAll((disks) => disks.map((disk) =>
      [...disk.querySelectorAll('.cell[data-file]')].map((cell) => `${cell.dataset.track}:${cell.dataset.sector}`)));
    // From the native report alone: an entry written holds SIZE bytes of
    // sectors from its start, to the track's last sector, then on from the
    // next track's first.
    const report = Buffer.from(expected.report).toString('latin1');
    const disks = report.split(/\n(?=\[)/).slice(1);
    expectEqual(disks.length, marked.length, 'disks');
    disks.forEach((text, disk) => {
      const sectorSize = parseInt(/secsize = 0x([0-9a-f]+)/.exec(text)[1], 16);
      const perTrack = Number(/Sec\/Trk = (-?\d+)/.exec(text)[1]);
      const cells = new Set(marked[disk]);
      for (const line of text.split('\n').filter((l) => / START:/.test(l))) {
        const [, track, sector] = / START:([0-9a-f]+) ([0-9a-f]+)/.exec(line).map((v) => parseInt(v, 16));
        const size = parseInt(/SIZE:\s*([0-9a-f]+)$/.exec(line)[1], 16);
        if (size <= 0 || size >= 0x80000000 || sectorSize <= 0) continue;
        let [t, r] = [track, sector];
        for (let i = 0; i < Math.ceil(size / sectorSize) && t < 164; ++i) {
          expectTrue(cells.has(`${t}:${r}`), `disk ${disk}: sector ${t}:${r} of "${line.slice(0, 6)}" is not marked`);
          if (r === perTrack) { ++t; r = 1; } else { ++r; }
        }
      }
    });
  });

  await check(`${name}: a file saved is the native file`, async () => {
    const first = section.locator('tr.file').first();
    await first.click();
    const shown = await first.locator('td').first().textContent();
    const saved = await download(() => section.locator('.preview button.save-file').first().click());
    const tree = decodedTree(expected.files);
    const match = [...tree].find(([path]) => path.endsWith(`/${shown}`) || path === shown);
    expectTrue(match, `no native file named ${shown}`);
    expectEqual(saved.bytes, match[1], `saved ${shown}`);
  });

  await check(`${name}: the .zip holds the native tree`, async () => {
    const saved = await download(() => section.locator('button.save-all').click());
    expectEqual(saved.name, `${name.replace(/\.[^.]*$/, '')}.zip`, 'zip name');
    const unzipped = unzipSync(saved.bytes);
    const tree = decodedTree(expected.files);
    expectEqual(Object.keys(unzipped).sort(), [...tree.keys()].sort(), 'paths in the zip');
    for (const [path, data] of tree) expectEqual(unzipped[path], data, path);
  });
}

await check('the page made no network request and raised no error', async () => {
  expectEqual(requests, [], 'requests');
  expectEqual(errors, [], 'page errors');
});

await check('a screenshot with the sample loaded', async () => {
  await page.goto(pageUrl);
  await page.setInputFiles('#choose', images[0]);
  await page.locator('section.image').waitFor();
  await page.screenshot({ path: join(buildWeb, 'page.png'), fullPage: true });
  console.log(`screenshot: ${join(buildWeb, 'page.png')}`);
});

await browser.close();
finish();
