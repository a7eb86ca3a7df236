// Archives dropped or chosen on the page, in real Chromium from file://: a
// .zip of four images (one in a folder, one named in Shift-JIS without the
// UTF-8 flag, one in UTF-8 without it, as zip on Linux writes names, one a
// .d88.gz) and a file that is none, unpacked in the page's worker by
// Chromium's own inflater (node's archive test runs fflate's too), an image
// read again from its archive after a failure, a zip in a zip, a zip bomb,
// and a .lzh and a .tar.gz. Each is
// checked by what the page shows: the titles, each image's report and the
// files its "Save all" .zip holds against what the native program extracts
// from the same bytes, where the focus is after saving, and the messages.
// Screenshots of a .zip opened go to BUILD_WEB: archive-en-1366.png,
// archive-ja-390.png.
//   node archive-browser-test.mjs BUILD_WEB NATIVE_BINARY SAMPLE HOSTILE
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { unzipSync } from 'fflate';
import { bombGzip, bombMember, foreignArchives, gzipOf, member, shiftJisBytes, zipOf } from './archive-fixtures.mjs';
import { bytesOf, check, concat, diskImage, drawOpenMaps, expectEqual, expectTrue, finish, runNative, launchChromium, pageOpener, zipTreeOf } from './harness.mjs';

const [buildWeb, nativeGiven, samplePath, hostilePath] = process.argv.slice(2);
// The longest a task may hold the page's thread while an archive is
// unpacked and its images extracted, shown and zipped (as browser-test.mjs
// holds an image's).
const PAGE_TASK_MS = 100;
const native = resolve(nativeGiven);
const shiftJis = new TextDecoder('shift_jis');
const pageUrl = pathToFileURL(resolve(buildWeb, 'd88extract.html')).href;
const axeSource = readFileSync(
  join(dirname(fileURLToPath(import.meta.url)), '..', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

const browser = await launchChromium();
const { freshPage, requests, errors } = pageOpener(browser, pageUrl);
const file = (name, bytes) => ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });
const section = (page, name) => page.locator(`section.image[data-image="${name}"]`);
const archive = (page, name) => page.locator(`section.archive[data-archive="${name}"]`);
const extracted = (page, name) => section(page, name).and(page.locator('[data-status]')).waitFor({ timeout: 60000 });
const unpacked = (page, name) => archive(page, name).and(page.locator('[data-images]')).waitFor({ timeout: 60000 });
const titles = (page) => page.locator('#images > section').evaluateAll((sections) =>
  sections.map((s) => (s.dataset.archive ? `archive ${s.dataset.archive}` : s.dataset.image)));

async function download(page, action) {
  const [saved] = await Promise.all([page.waitForEvent('download'), action()]);
  return { name: saved.suggestedFilename(), bytes: new Uint8Array(readFileSync(await saved.path())) };
}

// The files of a native tree by their names as the page zips them.
const decodedTree = zipTreeOf;

// The image shown as `title` is what the native program makes of `bytes`:
// its status and report, and "Save all" gives NAME.zip of every file.
async function sameAsNative(page, title, bytes, zipName) {
  await extracted(page, title);
  const expected = runNative(native, bytes, true);
  const shown = section(page, title);
  expectEqual(await shown.locator('.status').getAttribute('data-status'), String(expected.status), `${title}: status`);
  await shown.locator('details.disk:not([open]) > summary').evaluateAll((summaries) => summaries.forEach((s) => s.click()));
  expectEqual((await shown.locator('pre.report').allTextContents()).join(''), shiftJis.decode(expected.report),
    `${title}: report`);
  // Each image's "Save all" is told from the others' by the image's name.
  const saveAll = page.getByRole('button', { name: `Save all as .zip (${title})`, exact: true });
  const saved = await download(page, () => saveAll.click());
  expectEqual(saved.name, zipName, `${title}: the .zip's name`);
  await saveAll.and(page.locator(':not([aria-disabled])')).waitFor();
  expectTrue(await saveAll.evaluate((button) => button === document.activeElement), `${title}: the focus left "Save all"`);
  const unzipped = unzipSync(saved.bytes);
  const tree = decodedTree(expected.files);
  expectEqual(Object.keys(unzipped).sort(), [...tree.keys()].sort(), `${title}: paths in the .zip`);
  for (const [path, data] of tree) expectEqual(unzipped[path], data, `${title}: ${path}`);
}

// `unzipped` holds, for each [folder, bytes] of `images`, the native files
// of that image in that folder.
function expectTreeOfImages(unzipped, images) {
  const expected = new Map();
  for (const [folder, bytes] of images) {
    for (const [path, data] of decodedTree(runNative(native, bytes, true).files)) expected.set(`${folder}/${path}`, data);
  }
  expectEqual(Object.keys(unzipped).sort(), [...expected.keys()].sort(), 'paths in the archive\'s .zip');
  for (const [path, data] of expected) expectEqual(unzipped[path], data, path);
}

const sample = new Uint8Array(readFileSync(samplePath));
const hostile = new Uint8Array(readFileSync(hostilePath));
const built = diskImage({ name: 'GZ', entries: [{ name: bytesOf('HELLO.TXT'), data: bytesOf('hello from a .gz\n') },
  { name: bytesOf('BASIC'), data: new Uint8Array(200).fill(0x8f) }] });
// "ゲーム/ディスク.D88" as a Japanese Windows zip tool wrote it: Shift-JIS
// bytes, no UTF-8 flag.
const sjisPath = concat(shiftJisBytes.game, bytesOf('/'), shiftJisBytes.disk, bytesOf('.D88'));
// "ユーティリティ/ツール.d88" as zip on Linux and macOS writes it: UTF-8
// bytes, no flag.
const utf8Path = new TextEncoder().encode('ユーティリティ/ツール.d88');
const collection = zipOf([
  member('disks/SAMPLE.D88', sample),
  member(sjisPath, hostile),
  member(utf8Path, built),
  member('game.d88.gz', gzipOf(built), { stored: true }),
  member('README.TXT', bytesOf('Three disks.\r\n')),
]);

await check('a .zip of four images: each opens under its path, as the native program extracts it', async () => {
  const page = await freshPage();
  await page.setInputFiles('#choose', file('collection.zip', collection));
  await unpacked(page, 'collection.zip');
  expectEqual(await titles(page), ['archive collection.zip', 'collection.zip: disks/SAMPLE.D88',
    'collection.zip: ゲーム/ディスク.D88', 'collection.zip: ユーティリティ/ツール.d88', 'collection.zip: game.d88'], 'sections');
  const notes = archive(page, 'collection.zip');
  expectEqual(await notes.locator('.summary').textContent(), '4 images from this archive, each below.', 'summary');
  expectEqual(await notes.locator('ul.skipped li').allTextContents(), ['README.TXT'], 'skipped');
  await sameAsNative(page, 'collection.zip: disks/SAMPLE.D88', sample, 'SAMPLE.zip');
  await sameAsNative(page, 'collection.zip: ゲーム/ディスク.D88', hostile, 'ディスク.zip');
  await sameAsNative(page, 'collection.zip: ユーティリティ/ツール.d88', built, 'ツール.zip');
  await sameAsNative(page, 'collection.zip: game.d88', built, 'game.zip');
  // The archive's own "Save all": every image in the folders its path
  // gives, as the command line makes them.
  const saved = await download(page, () => page.getByRole('button',
    { name: 'Save all images as .zip (collection.zip)', exact: true }).click());
  expectEqual(saved.name, 'collection-extracted.zip', 'the archive\'s .zip');
  expectTreeOfImages(unzipSync(saved.bytes),
    [['disks/SAMPLE', sample], ['ゲーム/ディスク', hostile], ['ユーティリティ/ツール', built], ['game', built]]);
  expectEqual(await notes.locator('.zip-note').textContent(), '', 'a folder said renamed');
  // One image removed leaves the others; the archive's Remove takes the rest.
  await section(page, 'collection.zip: game.d88').locator('button.remove').click();
  expectEqual((await titles(page)).length, 4, 'sections after one image removed');
  await notes.locator('button.remove').click();
  expectEqual(await titles(page), [], 'sections after the archive removed');
  expectTrue(await page.evaluate(() => document.activeElement.id === 'choose-button'), 'the focus went nowhere');
  await page.context().close();
});

await check('an image whose bytes went with a worker that died is read again from its archive on "Try again"', async () => {
  const page = await freshPage();
  // The first extraction's worker takes the image's bytes and dies, as a
  // worker the browser stops for want of memory does.
  await page.addInitScript(() => {
    const RealWorker = window.Worker;
    let failed = false;
    window.Worker = class extends RealWorker {
      postMessage(message, transfer) {
        if (message?.type === 'extract' && !failed) {
          failed = true;
          super.postMessage({ type: 'nothing' }, transfer);
          setTimeout(() => this.onerror?.(new ErrorEvent('error', { message: 'the worker stopped' })), 0);
          return;
        }
        super.postMessage(message, transfer);
      }
    };
  });
  await page.reload();
  await page.setInputFiles('#choose', file('one.zip', zipOf([member('dir/ONE.D88', built)])));
  const shown = section(page, 'one.zip: dir/ONE.D88');
  await shown.locator('.problem button.retry').waitFor();
  await shown.locator('.problem button.retry').click();
  await sameAsNative(page, 'one.zip: dir/ONE.D88', built, 'ONE.zip');
  expectEqual(await shown.locator('.problem').textContent(), '', 'the problem stays');
  await unpacked(page, 'one.zip');
  expectEqual(await archive(page, 'one.zip').locator('.summary').textContent(), '1 image from this archive, below.', 'summary');
  await page.context().close();
});

await check('a zip in a dropped zip opens; one level deeper is named, not opened', async () => {
  const inner = zipOf([member('IN.D88', built), member('deeper.zip', zipOf([member('DEEP.D88', built)]), { stored: true })]);
  const outer = zipOf([member('sets/inner.zip', inner, { stored: true }), member('OUT.D88', sample)]);
  const page = await freshPage();
  const dataTransfer = await page.evaluateHandle((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(bytes)], 'outer.zip'));
    return transfer;
  }, [...outer]);
  await page.dispatchEvent('#drop', 'drop', { dataTransfer });
  await unpacked(page, 'outer.zip');
  expectEqual(await titles(page), ['archive outer.zip', 'outer.zip: sets/inner.zip: IN.D88', 'outer.zip: OUT.D88'], 'sections');
  await sameAsNative(page, 'outer.zip: sets/inner.zip: IN.D88', built, 'IN.zip');
  const saved = await download(page, () => archive(page, 'outer.zip').locator('button.save-all').click());
  expectTreeOfImages(unzipSync(saved.bytes), [['sets/inner/IN', built], ['OUT', sample]]);
  expectEqual(await archive(page, 'outer.zip').locator('.refusals p').allTextContents(), [
    'sets/inner.zip: deeper.zip is an archive inside an archive inside the file opened; ' +
    'this page opens archives one level deep. Unpack it first, then open it.'], 'the message');
  await page.context().close();
});

await check('in the archive\'s .zip, no image\'s folder is another\'s or holds one, whatever the case, and every system takes its name', async () => {
  const page = await freshPage();
  const names = ['GAME.D88', 'game.d77', 'GAME/SIDE B.D88', 'saves/GAME.D88', 'Saves.d88', 'C:/A?.D88', 'aux.d88', '..d88'];
  await page.setInputFiles('#choose', file('meet.zip', zipOf(names.map((name) => member(name, built)))));
  await unpacked(page, 'meet.zip');
  for (const name of names) await extracted(page, `meet.zip: ${name}`);
  const notes = archive(page, 'meet.zip');
  const saved = await download(page, () => notes.locator('button.save-all').click());
  expectTreeOfImages(unzipSync(saved.bytes), [['GAME', built], ['game~2', built], ['GAME~3/SIDE B', built],
    ['saves/GAME', built], ['Saves~2', built], ['C_/A_', built], ['_aux', built], ['_', built]]);
  expectEqual(await notes.locator('.zip-note li').allTextContents(), ['game.d77 → game~2/', 'GAME/SIDE B.D88 → GAME~3/SIDE B/',
    'Saves.d88 → Saves~2/', 'C:/A?.D88 → C_/A_/', 'aux.d88 → _aux/'], 'the folders renamed, as listed');
  await page.context().close();
});

await check('a zip bomb is refused with a message, the page stays responsive, and the image after it opens', async () => {
  // A .d88.gz that inflates to 300 MiB, which only inflating tells, and a
  // member whose size in the zip is a lie, stopped where it should end.
  const bomb = zipOf([member('BOMB.D88.gz', bombGzip(300), { stored: true }), bombMember('LIAR.D88', 300),
    member('AFTER.D88', built)]);
  const page = await freshPage();
  // Tasks that held the page's thread for 50 ms or more while the bomb was
  // unpacked, up to its refusal (the extraction after it is another's work).
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries()))
      .observe({ type: 'longtask' });
    // From the choice on: before it, the task that hands the test's bytes
    // to the page is the test's, not the page's.
    document.getElementById('choose').addEventListener('change', () => { window.chosenAt = performance.now(); });
    new MutationObserver(() => {
      window.refusedAt ??= document.querySelector('.refusals p') ? performance.now() : undefined;
    }).observe(document.getElementById('images'), { childList: true, subtree: true });
  });
  const started = Date.now();
  await page.setInputFiles('#choose', file('bomb.zip', bomb));
  await unpacked(page, 'bomb.zip');
  const longTasks = await page.evaluate(() => window.longTasks.filter((task) => task.startTime < window.refusedAt)
    .map((task) => task.duration));
  console.log(`a bomb of ${(bomb.length / 1024).toFixed(0)} KiB refused on the page in ${Date.now() - started} ms; ` +
              `tasks over 50 ms: ${longTasks.map((ms) => ms.toFixed(0)).join(', ') || 'none'}`);
  expectEqual(await archive(page, 'bomb.zip').locator('.refusals p').allTextContents(), [
    'BOMB.D88.gz was not opened: it unpacks to more than 256 MiB, and no D88 image is that large, ' +
    'so it is no real image (a “zip bomb” does this). The command-line d88extract does not read it either.',
    'LIAR.D88 could not be unpacked: it unpacks to more than the archive says it holds, as a “zip bomb” does. ' +
    'The archive is damaged or incomplete; download it again.'], 'the messages');
  await sameAsNative(page, 'bomb.zip: AFTER.D88', built, 'AFTER.zip');
  // The bomb is unpacked in the worker: the page's thread only shows what
  // it says, the image after it extracted, shown and zipped.
  const pageTasks = await page.evaluate(() => window.longTasks.filter((task) => task.startTime >= window.chosenAt)
    .map((task) => task.duration));
  expectTrue(pageTasks.every((ms) => ms <= PAGE_TASK_MS),
    `the page's thread held ${Math.max(...pageTasks).toFixed(0)} ms while the bomb was unpacked`);
  // The slices are of 25 ms of work (archive-test.mjs holds their CPU time
  // under 100 ms); a task here is wall time, which a busy machine stretches
  // (to 390 ms seen with 8 processes on 2 cores), while 256 MiB inflated at
  // once holds the page for seconds.
  expectTrue(longTasks.every((ms) => ms < 1000), `a task of ${Math.max(...longTasks).toFixed(0)} ms`);
  await page.context().close();
});

await check('a .lzh and a .tar.gz are named as the files dropped, with what to do, and not said to hold no image', async () => {
  const tar = concat(new Uint8Array(257), bytesOf('ustar\x0000'), new Uint8Array(250));
  const cases = [
    ['GAMES.LZH', foreignArchives.lzh, 'GAMES.LZH is an lzh archive'],
    ['t.tar.gz', gzipOf(tar), 't.tar.gz is a tar archive'],
  ];
  for (const [name, bytes, kind] of cases) {
    const page = await freshPage();
    await page.setInputFiles('#choose', file(name, bytes));
    await unpacked(page, name);
    expectEqual(await titles(page), [`archive ${name}`], `${name}: sections`);
    expectEqual(await archive(page, name).locator('.refusals p').allTextContents(), [
      `${kind}, which this page cannot open. Unpack it first with an archiver, then open the .d88 or .d77 files inside.`],
    `${name}: the message`);
    expectEqual(await archive(page, name).locator('.summary').textContent(), '', `${name}: summary`);
    await page.context().close();
  }
  // Read through, an archive says what it found.
  const page = await freshPage();
  const readThrough = [
    ['docs.zip', zipOf([member('README.TXT', bytesOf('none'))]), 'No .d88 or .d77 image in it.'],
    ['locked.zip', zipOf([{ ...member('SECRET.D88', built), flags: 1 }]), 'No image could be opened from it.'],
  ];
  await page.setInputFiles('#choose', readThrough.map(([name, bytes]) => file(name, bytes)));
  for (const [name, , summary] of readThrough) {
    await unpacked(page, name);
    expectEqual(await archive(page, name).locator('.summary').textContent(), summary, name);
  }
  await page.context().close();
});

// As people see it: a .zip with a member that is refused, in English at a
// laptop's width and in Japanese at a phone's.
for (const [locale, width, height] of [['en-US', 1366, 768], ['ja-JP', 390, 844]]) {
  const label = `${locale.slice(0, 2)}-${width}`;
  await check(`${label}: an archive opened, nothing scrolls sideways, and axe-core finds nothing serious`, async () => {
    const page = await freshPage({ locale, width, height });
    await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries()))
        .observe({ type: 'longtask' });
      document.getElementById('choose').addEventListener('change', () => { window.chosenAt = performance.now(); });
    });
    const shown = zipOf([member('disks/SAMPLE.D88', sample), member(sjisPath, hostile), member(utf8Path, built),
      member('extra/TOOLS.LZH', foreignArchives.lzh, { stored: true }), member('README.TXT', bytesOf('Two disks.\r\n'))]);
    await page.setInputFiles('#choose', file('collection.zip', shown));
    await unpacked(page, 'collection.zip');
    await extracted(page, 'collection.zip: ユーティリティ/ツール.d88');
    // Unpacked in the worker, the three images extracted and shown: no
    // task held the page's thread long.
    const pageTasks = await page.evaluate(() => window.longTasks.filter((task) => task.startTime >= window.chosenAt)
      .map((task) => task.duration));
    console.log(`${label}: three images from a .zip, tasks on the page over 50 ms: ` +
                `${pageTasks.map((ms) => ms.toFixed(0)).join(', ') || 'none'}`);
    expectTrue(pageTasks.every((ms) => ms <= PAGE_TASK_MS),
      `a task held the page ${Math.max(...pageTasks).toFixed(0)} ms`);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    expectTrue(overflow <= 0, `the page is ${overflow} px wider than the window`);
    // Beside a long title that wraps, each heading's button keeps its
    // words on one line (閉じる, not 閉じ / る).
    const wrapped = await page.locator('.image-head > button').evaluateAll((buttons) => buttons.filter((button) => {
      const range = document.createRange();
      range.selectNodeContents(button);
      return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size > 1;
    }).map((button) => button.getAttribute('aria-label')));
    expectEqual(wrapped, [], 'buttons wrapped');
    if (locale === 'ja-JP') {
      const text = await archive(page, 'collection.zip').textContent();
      expectTrue(/アーカイブ/.test(text) && !/ archive/.test(text), text);
    }
    const path = join(buildWeb, `archive-${label}.png`);
    // A disk is painted, and its map drawn, only near the window; the
    // picture shows them all, as a reader scrolling sees them.
    await drawOpenMaps(page);
    await page.addStyleTag({ content: '.disk-body { content-visibility: visible !important; }' });
    await page.screenshot({ path, fullPage: true });
    console.log(`screenshot: ${path}`);
    await page.addScriptTag({ content: axeSource });
    const violations = await page.evaluate(async () => (await axe.run(document, { resultTypes: ['violations'] })).violations
      .map(({ id, impact, nodes }) => ({ id, impact, nodes: nodes.length })));
    console.log(`axe-core violations, ${label}: ${violations.map((v) => `${v.id} (${v.impact}, ${v.nodes})`).join(', ') || 'none'}`);
    expectEqual(violations.filter((v) => ['serious', 'critical'].includes(v.impact)), [], 'serious or critical violations');
    await page.context().close();
  });
}

await check('the page made no network request and raised no error', async () => {
  expectEqual(requests, [], 'requests');
  expectEqual(errors, [], 'page errors');
});

await browser.close();
finish();
