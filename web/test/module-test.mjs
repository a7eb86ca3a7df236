// The module against the native program, byte for byte: on every image
// given (files, or directories of them), with and without disk directories,
// the status, the report, the messages and every file must be the same.
// Then an image that writes 1.25 GiB goes through onFile while the heap is
// watched, and the realistic image is timed.
//   node module-test.mjs BUILD_WEB NATIVE_BINARY REALISTIC_IMAGE IMAGE_OR_DIRECTORY...
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { performance } from 'node:perf_hooks';
import { spawnSync } from 'node:child_process';
import { check, expectEqual, expectTrue, finish, runNative, scratch } from './harness.mjs';

const [buildWeb, nativeGiven, realistic, ...inputs] = process.argv.slice(2);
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
      ++compared;
    });
  }
}
console.log(`compared with the native program: ${compared} runs on ${images.length} images`);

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

await check('timing of the realistic image', async () => {
  const image = new Uint8Array(readFileSync(realistic));
  const times = [];
  for (let round = 0; round < 5; ++round) {
    const start = performance.now();
    await extractor.extract(image, { onFile: () => {} });
    times.push(performance.now() - start);
  }
  const work = scratch();
  const nativeTimes = [];
  for (let round = 0; round < 5; ++round) {
    const start = performance.now();
    spawnSync(native, [realistic, '-l'], { cwd: work, maxBuffer: 1 << 30 });
    nativeTimes.push(performance.now() - start);
  }
  const median = (values) => values.sort((a, b) => a - b)[2].toFixed(1);
  console.log(`realistic image: module in node ${median(times)} ms, native (-l, a process) ${median(nativeTimes)} ms`);
});

finish();
