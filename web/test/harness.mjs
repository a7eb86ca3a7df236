// A small test harness for the web tests: named checks, each passing or
// failing with a reason, and the closing line "N passed, N failed".
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';

let passed = 0;
let failed = 0;

export async function check(name, body) {
  try {
    await body();
    ++passed;
  } catch (error) {
    ++failed;
    console.log(`FAILED ${name}: ${error.message}`);
  }
}

// A bound on time, measured on a machine that others share: a check whose
// only failure is such a bound is measured again, up to three times, before
// it fails (as
// the Windows suite runs a test again when Wine could not start a
// process), and both measures are printed. A real slowing fails both.
export class MissedTime extends Error {}
export function expectInTime(condition, what) {
  if (!condition) throw new MissedTime(what);
}
export async function timedCheck(name, body, measures = 3) {
  for (let measure = 1; measure < measures; ++measure) {
    try {
      await body();
      ++passed;
      return;
    } catch (error) {
      if (!(error instanceof MissedTime)) {
        ++failed;
        console.log(`FAILED ${name}: ${error.message}`);
        return;
      }
      console.log(`${name}: missed (${error.message}); measured again`);
    }
  }
  await check(name, body);
}

export function expectEqual(actual, expected, what) {
  const same = actual instanceof Uint8Array || expected instanceof Uint8Array
    ? Buffer.compare(Buffer.from(actual), Buffer.from(expected)) === 0
    : JSON.stringify(actual) === JSON.stringify(expected);
  if (!same) {
    const show = (value) => (value instanceof Uint8Array ? `${value.length} bytes` : JSON.stringify(value)?.slice(0, 300));
    throw new Error(`${what}: got ${show(actual)}, want ${show(expected)}`);
  }
}

export function expectTrue(condition, what) {
  if (!condition) throw new Error(what);
}

export function finish() {
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
}

// A fresh directory, removed at exit.
export function scratch() {
  const path = mkdtempSync(join(tmpdir(), 'd88web-'));
  process.on('exit', () => rmSync(path, { recursive: true, force: true }));
  return path;
}

// Every file below `root` by path relative to it, the path's bytes as the
// file system holds them (latin1 keeps each byte), with its contents.
export function treeOf(root) {
  const tree = new Map();
  const walk = (directory) => {
    for (const entry of readdirSync(directory, { encoding: 'buffer', withFileTypes: true })) {
      const path = Buffer.concat([Buffer.from(directory, 'latin1'), Buffer.from('/'), entry.name]).toString('latin1');
      if (entry.isDirectory()) walk(path);
      else tree.set(relative(root, path), new Uint8Array(readFileSync(Buffer.from(path, 'latin1'))));
    }
  };
  walk(root);
  return tree;
}

// The native program run on `image` as `d88extract image.d88 [-d]`, in a
// fresh directory, as the page runs it: its messages name the files as
// "000/NAME" and "./NAME", below the current directory. Its status,
// streams and the files it writes (the image aside: no name from a disk is
// that long).
export function runNative(binary, image, diskDirectories) {
  const work = mkdtempSync(join(tmpdir(), 'd88native-'));
  try {
    writeFileSync(join(work, 'image.d88'), image);
    const args = ['image.d88', ...(diskDirectories ? [] : ['-d'])];
    const run = spawnSync(binary, args, { cwd: work, maxBuffer: 1 << 30 });
    const { status } = run;
    const files = treeOf(work);
    files.delete('image.d88');
    return { status, report: new Uint8Array(run.stdout), messages: new Uint8Array(run.stderr), files };
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// Bytes from text, one character each.
export const bytesOf = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

export function concat(...parts) {
  const joined = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  parts.reduce((at, part) => (joined.set(part, at), at + part.length), 0);
  return joined;
}

// A disk of 16 sectors of 256 bytes per track, named `name`, whose
// directory (track 1) lists `entries`: { name (bytes), data (bytes, at most
// a sector), or start and end [track, sector] and length for an entry whose
// sectors are not those }. Entry j's data is sector j % 16 + 1 of track
// 2 + j / 16. The tracks from `tracks` on are not on the disk.
export function diskImage({ name = 'DISK', entries = [], tracks = 8 }) {
  const sectorSpan = 16 + 256;
  const trackBytes = 16 * sectorSpan;
  const disk = new Uint8Array(688 + tracks * trackBytes);
  const view = new DataView(disk.buffer);
  disk.set(new TextEncoder().encode(name).subarray(0, 16));
  view.setUint32(0x1c, disk.length, true);
  const sector = (t, r) => 688 + t * trackBytes + (r - 1) * sectorSpan + 16;
  for (let t = 0; t < tracks; ++t) {
    view.setUint32(0x20 + 4 * t, 688 + t * trackBytes, true);
    for (let r = 1; r <= 16; ++r) {
      const record = sector(t, r) - 16;
      disk.set([t >> 1, t & 1, r, 1], record);
      view.setUint16(record + 4, 16, true);
      view.setUint16(record + 14, 256, true);
      disk.fill(t === 1 ? 0xff : 0, record + 16, record + sectorSpan);
    }
  }
  entries.forEach((entry, j) => {
    const at = sector(1, 1 + (j >> 4)) + (j % 16) * 16;
    disk.fill(0, at, at + 16);
    disk.set(entry.name, at);
    const start = entry.start ?? [2 + (j >> 4), (j % 16) + 1];
    const length = entry.length ?? entry.data.length;
    view.setUint16(at + 10, length - 1, true);
    disk.set([...start, ...(entry.end ?? start)], at + 12);
    if (entry.data) disk.set(entry.data, sector(...start));
  });
  return disk;
}

// Debian's Chromium as the probe of this machine found it starts: headless,
// and with nothing that would reach for the network.
export async function launchChromium() {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Every map of the open disks below `where` (a page or a part of it) drawn:
// a map comes a frame after its disk's table, and its cells only once it
// comes near the window, so each is brought into view until they are all
// there.
export async function drawOpenMaps(page, where = page) {
  await page.waitForFunction((open) => open.every((disk) => disk.querySelector('.map-grid')),
    await where.locator('details.disk[open]').elementHandles());
  for (const grid of await where.locator('details.disk[open] .map-grid').all()) {
    await grid.scrollIntoViewIfNeeded();
    await grid.and(page.locator('[data-drawn]')).waitFor({ timeout: 60000 });
  }
}

// A native tree's files (runNative) by the paths a .zip of the page holds
// them at, where no two names meet there: each name decoded from Shift-JIS,
// and made one that every system takes, control characters and
// \ / : * ? " < > | as '_', trailing dots and spaces dropped, and device
// names (CON, AUX.TXT) after a '_'.
const shiftJisText = new TextDecoder('shift_jis');
export function zipTreeOf(files) {
  const portable = (name) => {
    const kept = name.replace(/[\u0000-\u001f\u007f\\:*?"<>|]/g, '_').replace(/[. ]+$/, '') || '_';
    return /^(con|prn|aux|nul|com\d|lpt\d)(\.|$)/i.test(kept) ? `_${kept}` : kept;
  };
  const tree = new Map();
  for (const [path, data] of files) {
    tree.set(path.split('/').map((part) => portable(shiftJisText.decode(Buffer.from(part, 'latin1')))).join('/'), data);
  }
  return tree;
}

// Fresh pages of the page at `pageUrl` in `browser`, each in a context of
// its own, as a new visitor gets it: `requests` gathers every request that
// would leave the machine and `errors` every error the page raised, for a
// last check. freshPage({ locale, width, height, before }): `before`, a
// script (or a list of them) run in the page before its own.
export function pageOpener(browser, pageUrl) {
  const requests = [];
  const errors = [];
  async function freshPage({ locale = 'en-US', width = 1280, height = 900, before = [] } = {}) {
    const context = await browser.newContext({ acceptDownloads: true, locale, viewport: { width, height } });
    for (const script of [before].flat()) if (script) await context.addInitScript(script);
    const page = await context.newPage();
    page.on('request', (request) => {
      if (!/^(file|data|blob):/.test(request.url())) requests.push(request.url());
    });
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(pageUrl);
    return page;
  }
  return { freshPage, requests, errors };
}
