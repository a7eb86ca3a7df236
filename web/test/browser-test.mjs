// The page in real Chromium, opened from disk (file://): images chosen as a
// person would choose them, then what it shows and saves, against the native
// program's report and files; then what people meet: a large image on a
// fresh page, several images at once, the keyboard alone, a failure, memory
// given back, a phone's width, and axe-core's accessibility rules; and what
// the native run keeps on images built here (names that meet in the .zip, a
// file replaced, a message after the last disk, bytes that are no image).
// Then the page's thread: no task on it longer than 100 ms while the
// realistic image and the one of 65,534 filler records per track are read,
// extracted, shown, mapped and zipped (the Long Tasks API), a file chosen
// and the .zip asked for as soon as the table shows, before the files' data
// have come, and the table shown soon after the realistic image is chosen.
// (timing-table.mjs times the page against the native program.)
// Screenshots go to BUILD_WEB: page-LANG-WIDTH.png and keyboard-focus.png.
//   node browser-test.mjs BUILD_WEB NATIVE_BINARY SAMPLE HOSTILE REALISTIC CRAFTED CRAFTED_LARGE
import { readFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { unzipSync } from 'fflate';
import { bytesOf, check, concat, diskImage, drawOpenMaps, expectEqual, expectInTime, expectTrue, finish, runNative, timedCheck, launchChromium, pageOpener, zipTreeOf } from './harness.mjs';

const [buildWeb, nativeGiven, samplePath, hostilePath, realisticPath, craftedPath, largePath] =
  process.argv.slice(2);
const native = resolve(nativeGiven);
const shiftJis = new TextDecoder('shift_jis');
const pageUrl = pathToFileURL(resolve(buildWeb, 'd88extract.html')).href;
const axeSource = readFileSync(
  join(dirname(fileURLToPath(import.meta.url)), '..', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

const browser = await launchChromium();
const opener = pageOpener(browser, pageUrl);
const { requests, errors } = opener;
// Every task that holds the page's thread over 50 ms, from the start.
const watchLongTasks = () => {
  window.longTasks = [];
  new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((task) => task.duration)))
    .observe({ type: 'longtask', buffered: true });
};
// A fresh page, as a new visitor gets it, its long tasks watched too;
// `before`, a script run in it before its own.
const freshPage = ({ before = null, ...options } = {}) => opener.freshPage({ ...options, before: [before, watchLongTasks] });
const imageFile = (name, bytes) => ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });
const section = (page, name) => page.locator(`section.image[data-image="${name}"]`);
// Resolves when the image's section shows the listing run's result: the
// report, the tables, the messages; the files' data may still be coming.
const listed = (page, name) => section(page, name).and(page.locator('[data-status]')).waitFor({ timeout: 60000 });
// Resolves when the files' data have come too, and the page is idle.
const extracted = (page, name) => section(page, name).and(page.locator('[data-status][data-state="idle"]'))
  .waitFor({ timeout: 60000 });
const openAllDisks = (where) => where.locator('details.disk:not([open]) > summary').evaluateAll(
  (summaries) => summaries.forEach((summary) => summary.click()));
const drawAllMaps = (where) => drawOpenMaps(where.page(), where);

async function download(page, action) {
  const [saved] = await Promise.all([page.waitForEvent('download'), action()]);
  const path = await saved.path();
  return { name: saved.suggestedFilename(), bytes: new Uint8Array(readFileSync(path)) };
}

// The files of a native tree by their names as the page shows and zips them.
const decodedTree = zipTreeOf;

const page = await freshPage();
await check('the page opens from disk', async () => {
  expectTrue(await page.locator('#choose').count() === 1, 'no file chooser');
  expectTrue((await page.textContent('.offline')).length > 20, 'no word on network access');
});

for (const imagePath of [samplePath, hostilePath, realisticPath]) {
  const name = basename(imagePath);
  const bytes = new Uint8Array(readFileSync(imagePath));
  const expected = runNative(native, bytes, true);
  const shown = section(page, name);
  await check(`${name}: opens`, async () => {
    await page.setInputFiles('#choose', imagePath);
    await extracted(page, name);
    expectEqual(await shown.locator('.status').getAttribute('data-status'), String(expected.status), 'status');
    await openAllDisks(shown);
  });

  console.log(`${name}: extracted in Chromium in ${await page.getAttribute('body', 'data-extract-ms')} ms`);
  await check(`${name}: the report shown is the native report`, async () => {
    const parts = await shown.locator('pre.report').allTextContents();
    expectEqual(parts.join(''), shiftJis.decode(expected.report), 'report');
  });

  await check(`${name}: the tables list every file`, async () => {
    const counts = await shown.locator('.count').evaluateAll(
      (spans) => spans.map((span) => Number(span.dataset.files)));
    expectEqual(counts.reduce((a, b) => a + b, 0), expected.files.size, 'files listed');
  });

  await check(`${name}: the map shows every file's sectors`, async () => {
    await drawAllMaps(shown);
    const marked = await shown.locator('details.disk').evaluateAll((disks) => disks.map((disk) =>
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

  await check(`${name}: a file saved is the native file, under its own name`, async () => {
    const first = shown.locator('tr.file button.choose').first();
    await first.click();
    const text = await first.textContent();
    const saved = await download(page, () => shown.locator('.preview button.save-file').first().click());
    const tree = decodedTree(expected.files);
    const match = [...tree].find(([path]) => path.endsWith(`/${text}`) || path === text);
    expectTrue(match, `no native file named ${text}`);
    expectEqual(saved.name, basename(match[0]), 'name saved');
    expectEqual(saved.bytes, match[1], `saved ${text}`);
  });

  await check(`${name}: the .zip holds the native tree, and its making is shown`, async () => {
    await shown.evaluate((element) => {
      window.statesSeen = [];
      new MutationObserver((records) => window.statesSeen.push(
        ...records.flatMap((record) => [...record.addedNodes].map((node) => node.textContent))))
        .observe(element.querySelector('.state'), { childList: true });
    });
    const saved = await download(page, () => shown.locator('button.save-all').click());
    expectEqual(saved.name, `${name.replace(/\.[^.]*$/, '')}.zip`, 'zip name');
    const unzipped = unzipSync(saved.bytes);
    const tree = decodedTree(expected.files);
    expectEqual(Object.keys(unzipped).sort(), [...tree.keys()].sort(), 'paths in the zip');
    for (const [path, data] of tree) expectEqual(unzipped[path], data, path);
    const states = await page.evaluate(() => window.statesSeen);
    expectTrue(states.some((state) => /\.zip.*100%/.test(state)), `no progress shown: ${JSON.stringify(states)}`);
  });
}

// The sample's system areas overlap, as on the real disks they stand for:
// each is marked whole, whichever area the map shows a shared sector as.
await check('a fixed area chosen in the table is marked on the map, every sector of it', async () => {
  const shown = section(page, basename(samplePath));
  const disk = shown.locator('details.disk').first();
  await drawAllMaps(shown);
  for (const name of ['BIOS', 'SEDAT', 'SS000']) {
    await disk.locator('tr.file button.choose', { hasText: name }).click();
    const marked = await disk.locator('.map-grid').evaluate((grid) => ({
      dimming: grid.classList.contains('has-chosen'),
      chosen: [...grid.querySelectorAll('.cell.chosen')].map((cell) => `${cell.dataset.track}:${cell.dataset.sector}`),
      areas: [...grid.querySelectorAll('.cell.chosen')].every((cell) => cell.classList.contains('area')),
    }));
    // "On the disk: track 2, sectors 1–16; track 3, sector 1."
    const inWords = await disk.locator('.preview .sectors').textContent();
    const sectors = [...inWords.matchAll(/track (\d+), sectors? (\d+)(?:–(\d+))?/g)]
      .flatMap(([, track, first, last = first]) => Array.from({ length: last - first + 1 }, (_, i) => `${track}:${+first + i}`));
    expectTrue(marked.dimming && marked.areas, `${name}: ${JSON.stringify(marked)}`);
    expectEqual(marked.chosen.sort(), sectors.sort(), `${name}: the cells marked`);
  }
});

await check('after Next, the focus stays on the pager', async () => {
  const pager = section(page, basename(realisticPath)).locator('details.disk').first().locator('.pager');
  await pager.locator('button.next').focus();
  await page.keyboard.press('Enter');
  expectTrue((await pager.locator('.count').textContent()).startsWith('201–256'), 'the page did not turn');
  // Next is disabled on the last page: the focus goes to Previous.
  expectTrue(await pager.locator('button.previous').evaluate((button) => button === document.activeElement),
    'the focus left the pager');
  await page.keyboard.press('Enter');
  expectTrue((await pager.locator('.count').textContent()).startsWith('1–200'), 'the page did not turn back');
});

await check('unticking "one folder per disk" runs the open images again', async () => {
  const shown = section(page, basename(samplePath));
  const expected = runNative(native, new Uint8Array(readFileSync(samplePath)), false);
  await page.locator('#disk-directories').uncheck();
  await page.waitForFunction((element) => element.dataset.state === 'idle' &&
    [...element.querySelectorAll('tr.file td:nth-child(2)')].every((cell) => cell.textContent === '.'),
  await shown.elementHandle());
  await openAllDisks(shown);
  const parts = await shown.locator('pre.report').allTextContents();
  expectEqual(parts.join(''), shiftJis.decode(expected.report), 'report with one folder');
  // Disk 001's BIOS is written over disk 000's.
  expectEqual(await shown.locator('details.disk[data-disk="000"] tr.file .replaced').allTextContents(),
    ['BIOS (replaced by disk 001\'s BIOS)'], 'the replaced, and by which disk\'s file');
  await page.locator('#disk-directories').check();
});

// What the native run keeps, as the page shows and saves it, on images
// built here: names that meet in the archive, a file replaced by a later
// one, a message after the last disk, and bytes that are no image.
const contents = (j) => bytesOf(`file ${j} `.repeat(10));
await check('the .zip of an image whose names meet holds every native file, and the page names the renamed', async () => {
  const names = ['A\x01', 'A\\', 'A_', '\xfd', '\xfe', 'HELLO'];
  const image = diskImage({ entries: names.map((name, j) => ({ name: bytesOf(name), data: contents(j) })) });
  const expected = runNative(native, image, true);
  expectEqual(expected.files.size, names.length, 'native files');
  const fresh = await freshPage();
  await fresh.setInputFiles('#choose', imageFile('meet.d88', image));
  await extracted(fresh, 'meet.d88');
  const shown = section(fresh, 'meet.d88');
  const saved = await download(fresh, () => shown.locator('button.save-all').click());
  const unzipped = unzipSync(saved.bytes);
  expectEqual(Object.keys(unzipped).sort(), ['000/A_', '000/A_~2', '000/A_~3', '000/HELLO', '000/\ufffd', '000/\ufffd~2'],
              'paths');
  const sorted = (datas) => datas.map((data) => Buffer.from(data).toString('latin1')).sort();
  expectEqual(sorted(Object.values(unzipped)), sorted([...expected.files.values()]), 'contents');
  const notes = await shown.locator('.zip-note li').allTextContents();
  expectTrue(notes.includes('000/\\xfe → 000/\ufffd~2'), `the renamed, as listed: ${JSON.stringify(notes)}`);
  await fresh.context().close();
});

await check('a replaced file is marked, not listed twice, and every message is shown', async () => {
  // TWO twice, the second replacing the first; GONE not on the disk; then a
  // header whose size field is 0, where the index ends.
  const image = concat(diskImage({ entries: [
    { name: bytesOf('TWO'), data: contents(0) }, { name: bytesOf('KEEP'), data: contents(1) },
    { name: bytesOf('TWO'), data: contents(2) }, { name: bytesOf('GONE'), start: [40, 1], length: 10 },
  ] }), new Uint8Array(688));
  const expected = runNative(native, image, true);
  const fresh = await freshPage();
  await fresh.setInputFiles('#choose', imageFile('replaced.d88', image));
  await extracted(fresh, 'replaced.d88');
  const shown = section(fresh, 'replaced.d88');
  expectEqual(await shown.locator('tr.file button.choose').allTextContents(), ['KEEP', 'TWO'], 'files to choose');
  expectTrue(/^TWO \(replaced by 000\/TWO\)$/.test(await shown.locator('tr.file .replaced').textContent()), 'the replaced');
  expectEqual(Number(await shown.locator('.count').getAttribute('data-files')), expected.files.size, 'files kept');
  const lines = Buffer.from(expected.messages).toString('latin1').trimEnd().split('\n');
  const imageMessages = await shown.locator(':scope > .content > .messages').textContent();
  const diskMessages = await shown.locator('.disk-part .messages').textContent();
  expectEqual([...diskMessages.split('\n'), ...imageMessages.split('\n')].sort(), lines.sort(), 'messages');
  expectTrue(imageMessages.includes("the disk's size field is 0"), 'the note after the last disk');
  await fresh.context().close();
});

await check('bytes that are no image get the native verdict', async () => {
  const picture = concat(bytesOf('\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR'), new Uint8Array(140));
  const expected = runNative(native, picture, true);
  const fresh = await freshPage();
  await fresh.setInputFiles('#choose', imageFile('picture.png', picture));
  await extracted(fresh, 'picture.png');
  const verdict = await section(fresh, 'picture.png').locator('.verdict').textContent();
  expectEqual(verdict, new TextDecoder().decode(expected.messages).trimEnd().replace('image.d88', 'picture.png'), 'verdict');
  await fresh.context().close();
});

await check('an image of 20 MB opens on a fresh page', async () => {
  const realistic = readFileSync(realisticPath);
  // Two images one after the other are one image of both's disks.
  const large = Buffer.concat([realistic, realistic]);
  expectTrue(large.length > 20e6, 'too small');
  const expected = runNative(native, new Uint8Array(large), true);
  const fresh = await freshPage();
  await fresh.setInputFiles('#choose', imageFile('large.d88', large));
  await extracted(fresh, 'large.d88');
  const shown = section(fresh, 'large.d88');
  expectEqual(await shown.locator('.status').getAttribute('data-status'), String(expected.status), 'status');
  expectEqual(await shown.locator('details.disk').count(), 32, 'disks');
  await fresh.context().close();
});

await check('four images chosen at once all open, in the order chosen, and two dropped', async () => {
  const fresh = await freshPage();
  const sample = readFileSync(samplePath);
  const hostile = readFileSync(hostilePath);
  const chosen = [imageFile('one.d88', sample), imageFile('two.d88', hostile), imageFile('three.d88', sample),
    imageFile('four.d88', hostile)];
  await fresh.setInputFiles('#choose', chosen);
  for (const { name } of chosen) await extracted(fresh, name);
  expectEqual(await fresh.locator('section.image').evaluateAll((sections) => sections.map((s) => s.dataset.image)),
    chosen.map((file) => file.name), 'sections');
  // Two more dropped at once go above them.
  const dataTransfer = await fresh.evaluateHandle((files) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of files) transfer.items.add(new File([Uint8Array.from(bytes)], name));
    return transfer;
  }, [['five.d88', [...sample]], ['six.d88', [...hostile]]]);
  await fresh.dispatchEvent('#drop', 'drop', { dataTransfer });
  await extracted(fresh, 'five.d88');
  await extracted(fresh, 'six.d88');
  expectEqual(await fresh.locator('section.image').evaluateAll((sections) => sections.map((s) => s.dataset.image)),
    ['five.d88', 'six.d88', ...chosen.map((file) => file.name)], 'sections after the drop');
  await fresh.context().close();
});

await check('a failure is said, with what to do, and trying again works', async () => {
  const fresh = await freshPage();
  // The worker cannot start, as when the browser has no memory left for it;
  // the page starts it as it loads.
  await fresh.addInitScript(() => {
    window.RealWorker = window.Worker;
    window.Worker = class { constructor() { throw new RangeError('WebAssembly.Memory(): could not allocate memory'); } };
  });
  await fresh.reload();
  await fresh.setInputFiles('#choose', samplePath);
  const shown = section(fresh, basename(samplePath));
  await shown.locator('.problem[role=alert] p').waitFor();
  expectTrue(/memory.*Remove other images/.test(await shown.locator('.problem').textContent()), 'no advice');
  await fresh.evaluate(() => { window.Worker = window.RealWorker; });
  await shown.locator('.problem button.retry').click();
  await extracted(fresh, basename(samplePath));
  expectEqual(await shown.locator('.problem').textContent(), '', 'the problem stays');
  await fresh.context().close();
});

// The table shows after the listing run, and the files' data come after it:
// here the worker's messages that bring them are held back until the test
// lets them go, so that what waits for them is seen waiting.
function holdFilesData() {
  const Started = window.Worker;
  window.held = [];
  let holding = true;
  window.letDataGo = () => {
    holding = false;
    for (const deliver of window.held.splice(0)) deliver();
  };
  window.Worker = class extends Started {
    set onmessage(handle) {
      super.onmessage = (event) => {
        if (holding && ['data', 'done'].includes(event.data?.type)) window.held.push(() => handle.call(this, event));
        else handle.call(this, event);
      };
    }
  };
}
await check('before the files\' data come: sizes shown, the preview and "Save all" wait, then give the native files', async () => {
  const fresh = await freshPage({ before: holdFilesData });
  const name = basename(samplePath);
  const shown = section(fresh, name);
  await fresh.setInputFiles('#choose', samplePath);
  await listed(fresh, name);
  await fresh.waitForFunction(() => window.held.some((deliver) => deliver));
  expectEqual(await shown.getAttribute('data-state'), 'busy', 'the state while the data come');
  const tree = decodedTree(runNative(native, new Uint8Array(readFileSync(samplePath)), true).files);
  const first = shown.locator('tr.file').filter({ has: fresh.locator('button.choose') }).first();
  const fileName = await first.locator('button.choose').textContent();
  const path = `000/${fileName}`;
  const bytes = tree.get(path);
  expectTrue(bytes, `no native file ${path}`);
  expectEqual(await first.locator('td.number').textContent(), String(bytes.length), 'the size shown');
  await first.locator('button.choose').click();
  const preview = shown.locator('.preview').first();
  expectEqual(await preview.locator('.waiting').count(), 1, 'a preview waiting');
  expectEqual(await preview.locator('button.save-file').count(), 0, 'a file to save before its data');
  let zipped = false;
  const zip = download(fresh, () => shown.locator('button.save-all').click()).then((saved) => {
    zipped = true;
    return saved;
  });
  await fresh.waitForTimeout(500);
  expectTrue(!zipped, 'the .zip came before the data');
  await fresh.evaluate(() => window.letDataGo());
  const unzipped = unzipSync((await zip).bytes);
  expectEqual(Object.keys(unzipped).sort(), [...tree.keys()].sort(), 'paths in the zip');
  for (const [at, data] of tree) expectEqual(unzipped[at], data, at);
  const saved = await download(fresh, () => preview.locator('button.save-file').click());
  expectEqual(saved.bytes, bytes, `${path} saved`);
  await extracted(fresh, name);
  await fresh.context().close();
});

// The whole path with the keyboard, and no mouse event at all: Tab to the
// chooser, open the sample, open its second disk, choose a row, see its
// preview, save it.
await check('the keyboard alone opens, chooses, previews and saves', async () => {
  const fresh = await freshPage();
  await fresh.evaluate(() => {
    window.pointerEvents = 0;
    for (const type of ['mousedown', 'mouseup', 'pointerdown', 'pointerup']) {
      window.addEventListener(type, () => ++window.pointerEvents, true);
    }
  });
  const focused = () => fresh.evaluate(() => {
    const element = document.activeElement;
    return `${element.tagName.toLowerCase()}.${element.className}#${element.id}`;
  });
  const tabTo = async (selector, most = 12) => {
    for (let i = 0; i < most; ++i) {
      await fresh.keyboard.press('Tab');
      if (await fresh.evaluate((wanted) => document.activeElement.matches(wanted), selector)) return;
    }
    throw new Error(`Tab never reached ${selector} (at ${await focused()})`);
  };
  // Listening first turns on the interception of file choosers.
  const chooserOpened = fresh.waitForEvent('filechooser');
  await tabTo('#choose-button');
  await fresh.keyboard.press('Enter');
  await (await chooserOpened).setFiles(samplePath);
  const name = basename(samplePath);
  await extracted(fresh, name);
  await tabTo('details.disk[data-disk="001"] > summary', 40);
  await fresh.keyboard.press('Enter');
  // The disk's parts are made as it opens, in a task of their own, which a
  // hand could not outrun, and the test can.
  await fresh.locator('details.disk[data-disk="001"] table.files').waitFor();
  await tabTo('details.disk[data-disk="001"] button.choose');
  await fresh.keyboard.press('ArrowDown');
  await fresh.keyboard.press('Space');
  const chosen = await fresh.evaluate(() => document.activeElement.closest('tr.selected')?.textContent ?? null);
  expectTrue(chosen, `the focus left the chosen row (at ${await focused()})`);
  await fresh.screenshot({ path: join(buildWeb, 'keyboard-focus.png') });
  const disk = section(fresh, name).locator('details.disk[data-disk="001"]');
  const fileName = await disk.locator('tr.selected button.choose').textContent();
  expectTrue((await disk.locator('.preview h3').textContent()).includes(fileName), 'no preview');
  expectTrue(/track \d+, sector/.test(await disk.locator('.preview .sectors').textContent()), 'no sectors in words');
  await tabTo('details.disk[data-disk="001"] .preview button.save-file');
  const saved = await download(fresh, () => fresh.keyboard.press('Enter'));
  const expected = runNative(native, new Uint8Array(readFileSync(samplePath)), true);
  expectEqual(saved.name, fileName, 'the name saved');
  expectEqual(saved.bytes, expected.files.get(`001/${fileName}`), 'the bytes saved');
  // On to the map's key, whose one Tab stop is the chosen file; the arrow
  // keys go to the next, which Enter chooses in the table.
  await tabTo('details.disk[data-disk="001"] button.key-file');
  expectEqual(await fresh.evaluate(() => document.activeElement.textContent), fileName, 'the key\'s Tab stop');
  await fresh.keyboard.press('ArrowDown');
  const nextName = await fresh.evaluate(() => document.activeElement.textContent);
  await fresh.keyboard.press('Enter');
  expectEqual(await disk.locator('tr.selected button.choose').textContent(), nextName, 'chosen from the key');
  expectEqual(await fresh.evaluate(() => window.pointerEvents), 0, 'mouse events');
  await fresh.context().close();
});

await check('a removed image gives its memory back', async () => {
  const fresh = await freshPage();
  const cdp = await fresh.context().newCDPSession(fresh);
  // The JavaScript heap and the ArrayBuffers' memory, after a full collection.
  const memory = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const usage = await cdp.send('Runtime.getHeapUsage');
    return usage.usedSize + usage.backingStorageSize;
  };
  const name = basename(craftedPath);
  const rounds = [];
  for (let round = 0; round < 4; ++round) {
    await fresh.setInputFiles('#choose', craftedPath);
    await extracted(fresh, name);
    const loaded = await memory();
    await section(fresh, name).locator('button.remove').click();
    rounds.push([loaded, await memory()]);
  }
  const mb = (bytes) => (bytes / 1e6).toFixed(1);
  console.log(`${name} loaded and removed 4 times: ${rounds.map(([a, b]) => `${mb(a)} → ${mb(b)} MB`).join(', ')}`);
  for (const [loaded, removed] of rounds) {
    expectTrue(loaded > 100e6, `loaded, only ${mb(loaded)} MB: not measured`);
    expectTrue(removed < 16e6, `${mb(removed)} MB kept after removing`);
  }
  expectEqual(await fresh.locator('section.image').count(), 0, 'sections left');
  await fresh.context().close();
});

// Both languages at a laptop's and a phone's width: no sideways scrolling,
// the Japanese page in Japanese, and axe-core's rules.
const axeCounts = [];
for (const locale of ['en-US', 'ja-JP']) {
  for (const [width, height] of [[1366, 768], [390, 844]]) {
    const label = `${locale.slice(0, 2)}-${width}`;
    const view = await freshPage({ locale, width, height });
    await check(`${label}: nothing scrolls sideways`, async () => {
      await view.setInputFiles('#choose', [samplePath, hostilePath]);
      await extracted(view, basename(samplePath));
      await extracted(view, basename(hostilePath));
      await openAllDisks(view.locator('#images'));
      await drawAllMaps(view.locator('#images'));
      await view.locator('tr.file button.choose').first().click();
      const overflow = await view.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      expectTrue(overflow <= 0, `the page is ${overflow} px wider than the window`);
      const path = join(buildWeb, `page-${label}.png`);
      // A disk is painted only near the window; the picture shows them all.
      await view.addStyleTag({ content: '.disk-body { content-visibility: visible !important; }' });
      await view.screenshot({ path, fullPage: true });
      console.log(`screenshot: ${path}`);
    });
    if (locale === 'ja-JP' && width === 1366) {
      await check('ja: counts, geometry and the map speak Japanese', async () => {
        const summary = await view.locator('details.disk summary').first().textContent();
        expectTrue(/ファイル/.test(summary) && /セクタ/.test(summary) && !/files|sectors/.test(summary), summary);
        const title = await view.locator('.cell[data-file]').first().getAttribute('title');
        expectTrue(title.startsWith('トラック'), title);
      });
    }
    await check(`${label}: axe-core finds nothing serious or critical`, async () => {
      await view.addScriptTag({ content: axeSource });
      const violations = await view.evaluate(async () => (await axe.run(document, { resultTypes: ['violations'] })).violations
        .map(({ id, impact, nodes }) => ({ id, impact, nodes: nodes.length })));
      axeCounts.push(`${label}: ${violations.map((v) => `${v.id} (${v.impact}, ${v.nodes})`).join(', ') || 'none'}`);
      const grave = violations.filter((violation) => ['serious', 'critical'].includes(violation.impact));
      expectEqual(grave, [], 'serious or critical violations');
    });
    await view.context().close();
  }
}
console.log(`axe-core violations: ${axeCounts.join('; ')}`);

// The page's thread while an image is chosen, read, extracted and shown,
// every disk opened and its map drawn, and the .zip made and saved; and the
// time from the choice to the table, the median of five fresh pages (on two
// shared cores one page in three may come late).
const LONGEST_TASK_MS = 100;
const TABLE_MS = 250;
const TABLE_ROUNDS = 5;
// From a page ready to a file dropped on it, a person's hand takes longer
// than this; the browser spends it finishing what a fresh page and worker
// began (the module's code is optimised while the worker waits).
const HAND_MS = 1000;
// A fresh page as a person finds it (loaded, its worker started), given
// `imagePath` at once or `pause` ms after it is ready: resolves once its
// table shows, to the page and the time from the choice to the first frame
// that shows the table.
async function chooseOnFreshPage(imagePath, pause = 0) {
  const name = basename(imagePath);
  const fresh = await freshPage();
  await fresh.locator('body[data-extractor-ready]').waitFor();
  if (pause) await fresh.waitForTimeout(pause);
  await fresh.evaluate(() => {
    window.longTasks = [];
    document.getElementById('choose').addEventListener('change', () => { window.chosenAt = performance.now(); });
  });
  const tableShown = fresh.evaluate((wanted) => new Promise((resolve) => {
    const look = () => {
      if (document.querySelector(`section.image[data-image="${wanted}"] tr.file`)) resolve(performance.now() - window.chosenAt);
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }), name);
  await fresh.setInputFiles('#choose', imagePath);
  await listed(fresh, name);
  return { fresh, toTable: await tableShown };
}
// Each image is handled as soon as its table shows: its last disk opened
// and a file chosen there (the last data to come), then every disk opened
// and mapped, and the
// .zip asked for, which waits for the data too and must hold every file
// the table keeps (on the realistic image, the native tree).
for (const imagePath of [realisticPath, largePath]) {
  const name = basename(imagePath);
  await timedCheck(`${name}: no task holds the page over ${LONGEST_TASK_MS} ms from choosing to the .zip`, async () => {
    const { fresh, toTable } = await chooseOnFreshPage(imagePath);
    const shown = section(fresh, name);
    // Done in the page at once, as a hand could not: the large image's
    // last data come a few hundred milliseconds after its table.
    const early = await shown.evaluate(async (image) => {
      const disk = [...image.querySelectorAll('details.disk')].pop();
      const built = new Promise((resolve) => disk.addEventListener('toggle', resolve, { once: true }));
      disk.open = true;
      await built;
      [...disk.querySelectorAll('tr.file button.choose')].pop().click();
      return disk.querySelector('.preview .waiting') !== null;
    });
    const lastDisk = shown.locator('details.disk').last();
    const preview = lastDisk.locator('.preview');
    await preview.locator('button.save-file').waitFor({ timeout: 60000 });
    const chosenName = await lastDisk.locator('tr.selected button.choose').textContent();
    expectTrue((await preview.locator('h3').textContent()).includes(chosenName), 'the preview is of another file');
    await openAllDisks(shown);
    await drawAllMaps(shown);
    const saved = await download(fresh, () => shown.locator('button.save-all').click());
    const unzipped = unzipSync(saved.bytes);
    expectEqual(Object.keys(unzipped).length, Number(await shown.locator('button.save-all').getAttribute('data-kept')),
      'files in the .zip');
    if (imagePath === realisticPath) {
      const tree = decodedTree(runNative(native, new Uint8Array(readFileSync(imagePath)), true).files);
      expectEqual(Object.keys(unzipped).sort(), [...tree.keys()].sort(), 'paths in the zip');
      for (const [path, data] of tree) expectEqual(unzipped[path], data, path);
    }
    const tasks = await fresh.evaluate(() => window.longTasks);
    const longest = Math.max(0, ...tasks);
    console.log(`${name}: table after ${toTable.toFixed(0)} ms, a file chosen then ` +
                `${early ? 'waited for its data' : 'had its data'}, ${tasks.length} tasks over 50 ms, ` +
                `the longest ${longest.toFixed(0)} ms`);
    await fresh.context().close();
    expectInTime(longest <= LONGEST_TASK_MS, `a task held the page ${longest.toFixed(0)} ms`);
  });
}
// The median time from the choice to the table on fresh pages, the file
// chosen `pause` ms after the page is ready.
async function tableTime(pause) {
  const times = [];
  for (let round = 0; round < TABLE_ROUNDS; ++round) {
    const { fresh, toTable } = await chooseOnFreshPage(realisticPath, pause);
    times.push(toTable);
    await extracted(fresh, basename(realisticPath));
    await fresh.context().close();
  }
  const middle = [...times].sort((a, b) => a - b)[(TABLE_ROUNDS - 1) / 2];
  console.log(`${basename(realisticPath)}: chosen ${pause} ms after the page was ready, the table after ` +
              `${times.map((t) => t.toFixed(0)).join(', ')} ms: the median ${middle.toFixed(0)} ms`);
  return middle;
}
await timedCheck(`${basename(realisticPath)}: the table shows within ${TABLE_MS} ms of the drop`, async () => {
  // Printed too: a file chosen the moment the worker is ready, as no hand
  // can, while the engine is still optimising the module.
  await tableTime(0);
  const middle = await tableTime(HAND_MS);
  expectInTime(middle < TABLE_MS, `the median was ${middle.toFixed(0)} ms`);
});

await check('the page made no network request and raised no error', async () => {
  expectEqual(requests, [], 'requests');
  expectEqual(errors, [], 'page errors');
});

await browser.close();
finish();
