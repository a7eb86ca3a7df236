// The module against the native program, byte for byte: on every image
// given (files, or directories of them), with and without disk directories,
// the status, the report, the messages and every file must be the same.
// On each run, the page's view of the output (output-model.js) must hold
// what the native run keeps: the table's files, the .zip's and every
// message; and the listing run, which the page shows first, must say all
// the extraction says, its files in the same order with the same names and
// sizes, without their data. Then images built here show what that view must get right:
// names that meet in the archive, files replaced by later ones, the note
// after the last disk, and inputs that are no D88 image at all. Then an
// image that writes 1.25 GiB goes through onFile while the heap is watched.
// (timing-table.mjs times the module against the native program.)
//   node module-test.mjs BUILD_WEB NATIVE_BINARY IMAGE_OR_DIRECTORY...
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  bytesOf, check, concat, diskImage, expectEqual, expectTrue, finish, runNative,
} from './harness.mjs';
import { keptFiles, messagesFor, zipEntries } from '../output-model.js';
import { WARM_UP_DISKS, WARM_UP_FILES, warmUpImage } from '../warm-up-image.js';

const [buildWeb, nativeGiven, ...inputs] = process.argv.slice(2);
const native = resolve(nativeGiven);
const { createExtractor } = await import(pathToFileURL(resolve(buildWeb, 'd88extract.mjs')).href);
const extractor = await createExtractor();

const images = [];
for (const input of inputs) {
  if (statSync(input).isDirectory()) {
    for (const name of readdirSync(input).sort()) {
      if (!name.startsWith('.')) images.push(join(input, name));
    }
  } else {
    images.push(input);
  }
}

// The module's files as the native tree: the last write to a path wins.
function moduleTree(files) {
  const tree = new Map();
  for (const file of files) {
    const name = Buffer.from(file.name).toString('latin1');
    tree.set(file.directory ? `${file.directory}/${name}` : name, file.data);
  }
  return tree;
}

const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');
const nativePath = (file) => (file.directory ? `${file.directory}/` : '') + latin1(file.name);
const byBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));

// The page's view of a run against the native run's output: the table's
// files that stay are exactly the native files, the .zip holds each of
// them once under distinct paths, and every message is placed once.
function expectOutputModel(actual, expected) {
  const rows = keptFiles(actual);
  expectEqual(rows.length, actual.disks.length, 'tables');
  const staying = rows.flat().filter((row) => row.written && !row.replacedBy);
  expectEqual(staying.map((row) => nativePath(row.file)).sort(), [...expected.files.keys()].sort(),
              'files the tables show as kept');
  for (const row of staying) {
    expectEqual(row.file.data, expected.files.get(nativePath(row.file)), `${row.path} in the table`);
  }
  const zip = zipEntries(actual);
  expectEqual(new Set(zip.map((entry) => entry.path)).size, expected.files.size, 'distinct .zip paths');
  const zipped = zip.map((entry) => entry.data).sort(byBytes);
  const written = [...expected.files.values()].sort(byBytes);
  expectTrue(zipped.every((data, i) => byBytes(data, written[i]) === 0),
             'the .zip\'s files differ from the native ones');
  const { image, disks } = messagesFor(actual);
  const placed = image.length + disks.flat().length;
  expectEqual(placed, actual.messageSpans.length, 'messages placed');
  // Every message the page can meet has its Japanese, in the same place.
  const japanese = messagesFor(actual, { japanese: true });
  expectEqual([japanese.image.length, japanese.disks.map((lines) => lines.length)],
              [image.length, disks.map((lines) => lines.length)], 'Japanese messages placed');
  const english = [...image, ...disks.flat()];
  [...japanese.image, ...japanese.disks.flat()].forEach((line, i) => {
    expectTrue(line !== english[i], `no Japanese for ${english[i]}`);
  });
  // The spans cut the native messages into whole messages, in order.
  let end = 0;
  for (const span of actual.messageSpans) {
    expectEqual([span.start, expected.messages[span.end - 1]], [end, 0x0a], 'a message\'s span');
    end = span.end;
  }
  expectEqual(end, expected.messages.length, 'the spans\' end');
  expectEqual(actual.verdict, actual.status === 1 ? latin1(expected.messages).trimEnd() : null,
              'verdict');
}

// A listing run against the extraction on the same bytes and options.
function expectListingOf(listed, actual) {
  for (const key of ['status', 'report', 'messages', 'messageSpans', 'verdict', 'disks']) {
    expectEqual(listed[key], actual[key], `the listing's ${key}`);
  }
  const described = (file) => [file.directory, latin1(file.name), file.size, file.disk, file.entry];
  expectEqual(listed.files.map(described), actual.files.map(described), 'the listing\'s files');
  expectTrue(listed.files.every((file) => file.data === null), 'a listing handed over data');
  expectTrue(actual.files.every((file) => file.size === file.data.length), 'a file\'s size is not its length');
}

let compared = 0;
for (const path of images) {
  const bytes = new Uint8Array(readFileSync(path));
  for (const diskDirectories of [true, false]) {
    await check(`${path}${diskDirectories ? '' : ' -d'}`, async () => {
      const expected = runNative(native, bytes, diskDirectories);
      const actual = await extractor.extract(bytes, { diskDirectories, name: 'image.d88' });
      expectEqual(actual.status, expected.status, 'status');
      expectEqual(actual.report, expected.report, 'report');
      expectEqual(actual.messages, expected.messages, 'messages');
      const tree = moduleTree(actual.files);
      expectEqual([...tree.keys()].sort(), [...expected.files.keys()].sort(), 'file names');
      for (const [name, data] of expected.files) expectEqual(tree.get(name), data, name);
      expectOutputModel(actual, expected);
      expectListingOf(await extractor.extract(bytes, { diskDirectories, name: 'image.d88', listing: true }), actual);
      ++compared;
    });
  }
}
console.log(`compared with the native program: ${compared} runs on ${images.length} images`);

// The page's worker runs this image once as it starts, so that the first
// image a person gives it runs at full speed: a disk the program took for
// damaged would leave that path cold.
await check('the worker\'s warm-up image: every file whole, as the native program writes them', async () => {
  const image = warmUpImage();
  const expected = runNative(native, image, true);
  const actual = await extractor.extract(image, { name: 'image.d88' });
  expectEqual([actual.status, latin1(actual.messages)], [0, ''], 'status and messages');
  expectEqual(actual.report, expected.report, 'report');
  expectEqual(actual.files.length, WARM_UP_DISKS * WARM_UP_FILES, 'files');
  for (const file of actual.files) expectEqual(file.data, expected.files.get(nativePath(file)), nativePath(file));
  expectTrue(actual.files.every((file) => file.size > 9 * 256), 'a file cut short');
});

// Contents that tell each file from the others.
const contents = (j) => bytesOf(`file ${j} `.repeat(10));

// Both runs on `image`: the native one (the reference) and the module's.
async function bothRuns(image, diskDirectories) {
  const expected = runNative(native, image, diskDirectories);
  const actual = await extractor.extract(image, { diskDirectories, name: 'image.d88' });
  expectEqual(actual.messages, expected.messages, 'messages');
  expectOutputModel(actual, expected);
  return { actual, expected };
}

// Names the native program writes as distinct files, which decode to one
// name in the archive: control characters and '\' are '_' there, and bytes
// that are no Shift-JIS all U+FFFD. Each row: the entry's name, the .zip's
// path. A name the .zip holds as the native run wrote it keeps it ("A_",
// "A_~2"); of the rest, the first written takes the name if it is free and
// later ones NAME~2... as the native program does where a file system
// takes names for one.
const MEETING_NAMES = [
  ['A\x01', '000/A_~3'],
  ['A\\', '000/A_~4'],
  ['A\x7f', '000/A_~5'],
  ['A_', '000/A_'],
  ['A_~2', '000/A_~2'],
  ['A\x80', '000/A_~6'],
  ['\xfd', '000/\ufffd'],
  ['\xfe', '000/\ufffd~2'],
  ['B\xfd', '000/B\ufffd'],
  ['B\xfe', '000/B\ufffd~2'],
  ['B\xff', '000/B\ufffd~3'],
  ['C\x1b', '000/C_'],
  ['C\x9f', '000/C\ufffd'],
  ['a/b', '000/a_b'],       // the native program writes "a_b"
  ['a_b', '000/a_b~2'],     // and this one as "a_b~2", as the report says
  ['a\\b', '000/a_b~3'],
  ['..', '000/__'],
  ['HELLO', '000/HELLO'],
  // Windows and macOS take names that differ in case for one.
  ['hello', '000/hello~2'],
  ['\x82\x60', '000/\uff21'],    // full-width A and a, as Windows takes them
  ['\x82\x81', '000/\uff41~2'],
  // What Windows refuses or changes: its characters, trailing dots and
  // spaces, and its device names.
  ['X:Y', '000/X_Y'],
  ['Q?*|', '000/Q___'],
  ['END.', '000/END~2'],
  ['END', '000/END'],
  ['CON', '000/_CON'],
  ['nul.a', '000/_nul.a'],
  ['\x83\x74\x83\x40', '000/\u30d5\u30a1'],
];

await check('names that meet in the .zip: 28 native files, 28 paths', async () => {
  const image = diskImage({
    entries: MEETING_NAMES.map(([name], j) => ({ name: bytesOf(name), data: contents(j) })),
  });
  const { actual, expected } = await bothRuns(image, true);
  expectEqual(expected.files.size, MEETING_NAMES.length, 'native files');
  const zip = new Map(zipEntries(actual, { diskDirectories: true }).map((entry) => [entry.path, entry]));
  MEETING_NAMES.forEach(([name, path], j) => {
    expectTrue(zip.has(path), `${JSON.stringify(name)}: no ${path} in ${[...zip.keys()]}`);
    expectEqual(zip.get(path).data, contents(j), `${JSON.stringify(name)} at ${path}`);
  });
  expectEqual(zip.get('000/A_').renamedFrom, null, 'a name kept as written, before the names made for others');
  expectEqual(zip.get('000/A_~3').renamedFrom, '000/A\\x01', 'a name made');
  expectEqual(zip.get('000/A_~4').renamedFrom, '000/A\\', 'a later one');
  expectEqual(zip.get('000/\ufffd~2').renamedFrom, '000/\\xfe', 'a byte that is no character');
  expectEqual(zip.get('000/HELLO').renamedFrom, null, 'a name kept');
  expectEqual(zip.get('000/a_b~2').renamedFrom, null, 'a name the native run chose');
});

await check('files replaced later in the run are marked, never shown twice', async () => {
  // One disk: TWO twice, the second replacing the first; GONE's first
  // sector is not on the disk.
  const image = diskImage({
    entries: [
      { name: bytesOf('TWO'), data: contents(0) },
      { name: bytesOf('KEEP'), data: contents(1) },
      { name: bytesOf('TWO'), data: contents(2) },
      { name: bytesOf('GONE'), start: [40, 1], length: 10 },
    ],
  });
  const { actual } = await bothRuns(image, true);
  const rows = keptFiles(actual)[0];
  expectEqual(rows.map((row) => [row.entry.index, row.fileName, row.written, row.replacedBy?.entry ?? null]),
              [[0, 'TWO', true, 2], [1, 'KEEP', true, null], [2, 'TWO', true, null], [3, null, false, null]],
              'rows');
  expectEqual(zipEntries(actual).map((entry) => [entry.path, entry.data]),
              [['000/TWO', contents(2)], ['000/KEEP', contents(1)]], 'the .zip');

  // 16 disks, each with F000: with one folder for all, each is replaced by
  // the next disk's, and one file remains; with a folder each, 16.
  const disks = concat(...Array.from({ length: 16 }, (_, d) =>
    diskImage({ name: `D${d}`, entries: [{ name: bytesOf('F000'), data: contents(d) }] })));
  const shared = (await bothRuns(disks, false)).actual;
  expectEqual(keptFiles(shared).map((table) => table.map((row) => row.replacedBy?.disk ?? null)),
              Array.from({ length: 16 }, (_, d) => [d < 15 ? d + 1 : null]), 'replaced, disk by disk');
  expectEqual(zipEntries(shared).map((entry) => [entry.path, entry.data]), [['F000', contents(15)]],
              'the .zip with one folder');
  const apart = (await bothRuns(disks, true)).actual;
  expectEqual(keptFiles(apart).flat().filter((row) => row.replacedBy).length, 0, 'none replaced');
  expectEqual(zipEntries(apart).length, 16, 'the .zip with a folder each');
});

await check('every message shown beside its disk, the one after the last disk too', async () => {
  // Disk 000 with an entry not on the disk, disk 001 with a name written
  // otherwise, then a header whose size field is 0: the index ends there.
  const image = concat(
    diskImage({ entries: [{ name: bytesOf('GONE'), start: [40, 1], length: 10 }] }),
    diskImage({ entries: [{ name: bytesOf('a/b'), data: contents(0) }] }),
    new Uint8Array(688));
  for (const diskDirectories of [true, false]) {
    const { actual, expected } = await bothRuns(image, diskDirectories);
    // GONE and the note that most of disk 000's entries are not on it;
    // "a/b" written as "a_b"; the size field that ends the index.
    const lines = latin1(expected.messages).trimEnd().split('\n');
    expectEqual(lines.length, 4, 'native messages');
    const placed = messagesFor(actual);
    expectEqual(placed, { image: [lines[3]], disks: [lines.slice(0, 2), [lines[2]]] },
                `messages${diskDirectories ? '' : ' -d'}`);
    expectTrue(placed.image[0]?.startsWith("d88extract: 002: the disk's size field is 0"), 'the note after the last disk');
    expectEqual(messagesFor(actual, { japanese: true }).disks[1],
                [diskDirectories ? 'd88extract: 001: エントリ 0 "a/b" を "a_b" として書き出しました'
                                 : 'd88extract: .: エントリ 0 "a/b" を "a_b" として書き出しました'],
                'in Japanese, the names kept');
  }
  // A disk's name with Shift-JIS and control characters, in a message
  // about one of its files, is decoded and escaped.
  const named = diskImage({ entries: [{ name: bytesOf('\x83\x74\x1b\xfd'), start: [40, 1], length: 10 }] });
  const { actual } = await bothRuns(named, true);
  expectEqual(messagesFor(actual).disks[0][0].slice(0, 38), 'd88extract: 000: entry 0 "\u30d5\\x1b\\xfd": ',
              'a name decoded');
});

// Whatever the page is given: the native program refuses what is shorter
// than a disk header or whose first size field is less than one, and reads
// anything else as a disk, however damaged.
const pngLike = concat(bytesOf('\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR'), new Uint8Array(140));
// A .zip or .gz is an archive to the native program and to the page
// (archive.js), and never reaches the module as an image: a text stands for
// any other file.
const textLike = (length) => bytesOf('Read me first.\n'.repeat(Math.ceil(length / 15)).slice(0, length));
const sizeBelowHeader = concat(new Uint8Array(0x1c), Uint8Array.of(0x10, 0, 0, 0), new Uint8Array(2000));
for (const [what, image, refused] of [
  ['a picture of 160 bytes', pngLike, true],
  ['a text of 300 bytes', textLike(300), true],
  ['a text of 16 KB', textLike(16 * 1024), false],
  ['a first size field of 16', sizeBelowHeader, true],
]) {
  await check(`the verdict on ${what}`, async () => {
    const { actual, expected } = await bothRuns(image, true);
    expectEqual(actual.status, expected.status, 'status');
    expectEqual(expected.status === 1, refused, 'the native program refuses it');
    expectEqual(actual.verdict?.includes('not a D88 disk image') ?? false, refused, 'verdict');
    if (refused) expectEqual(messagesFor(actual), { image: [actual.verdict], disks: [] }, 'messages');
  });
}

// 64 disks, each with 320 entries of 65,536 bytes over the same sectors:
// an image of 5.4 MB that writes 1.25 GiB. Sectors of 512 bytes, so that
// track 1 holds all 320 entries.
function largeOutputImage() {
  const sectorSpan = 16 + 512;
  const trackBytes = 16 * sectorSpan;
  const disk = new Uint8Array(688 + 10 * trackBytes);
  const view = new DataView(disk.buffer);
  view.setUint32(0x1c, disk.length, true);
  for (let t = 0; t < 10; ++t) {
    const start = 688 + t * trackBytes;
    view.setUint32(0x20 + 4 * t, start, true);
    for (let r = 1; r <= 16; ++r) {
      const record = start + (r - 1) * sectorSpan;
      disk.set([t >> 1, t & 1, r, 2], record);
      view.setUint16(record + 4, 16, true);
      view.setUint16(record + 14, 512, true);
      disk.fill(t === 1 ? 0xff : (t * 16 + r) & 0xff, record + 16, record + sectorSpan);
    }
  }
  for (let j = 0; j < 320; ++j) {
    const entry = 688 + trackBytes + 16 + Math.floor(j / 32) * sectorSpan + (j % 32) * 16;
    disk.set([...`F${String(j).padStart(3, '0')}`].map((c) => c.charCodeAt(0)), entry);
    disk.fill(0, entry + 4, entry + 16);
    view.setUint16(entry + 10, 0xffff, true);
    disk.set([2, 1, 9, 16], entry + 12);
  }
  const image = new Uint8Array(64 * disk.length);
  for (let i = 0; i < 64; ++i) image.set(disk, i * disk.length);
  return image;
}

await check('an output of 1.25 GiB streams through onFile', async () => {
  const image = largeOutputImage();
  let bytes = 0;
  let count = 0;
  let largestHeap = 0;
  const result = await extractor.extract(image, {
    onFile: (file) => {
      bytes += file.data.length;
      ++count;
      largestHeap = Math.max(largestHeap, extractor.heapSize());
    },
  });
  expectEqual(result.status, 0, 'status');
  expectEqual(result.files.length, 0, 'files kept');
  expectEqual(count, 64 * 320, 'files');
  expectEqual(bytes, 64 * 320 * 65536, 'bytes');
  const bound = 2 * image.length + 64 * 1024 * 1024;
  console.log(`1.25 GiB output: image ${image.length} bytes, largest heap ${largestHeap} bytes (bound ${bound})`);
  expectTrue(largestHeap <= bound, `heap ${largestHeap} over ${bound}`);
});

finish();
