// archive.js under node: what each file is taken for, the images in the
// archives people download (folders, Shift-JIS names without the UTF-8
// flag, .d88.gz, a zip in a zip) byte for byte, what is skipped and why,
// and the bounds: a zip bomb refused at the bound with the work done in
// short slices, while a blank formatted disk, which deflates as well as a
// bomb, opens.
//   node archive-test.mjs SAMPLE_D88
import { readFileSync } from 'node:fs';
import * as fflate from 'fflate';
import { ARCHIVE_LIMITS, archiveFormat, folderNames, readArchive } from '../archive.js';
import { bombGzip, bombMember, foreignArchives, gzipOf, member, shiftJisBytes, zipOf } from './archive-fixtures.mjs';
import { check, concat, diskImage, expectEqual, expectTrue, finish } from './harness.mjs';

const [samplePath] = process.argv.slice(2);
const sample = new Uint8Array(readFileSync(samplePath));
const small = diskImage({ name: 'SMALL', entries: [{ name: new TextEncoder().encode('HELLO'), data: new Uint8Array(40).fill(65) }] });
const MiB = 1024 * 1024;

// Everything the archive yields, and each stretch of work between two
// pauses, longest first: in CPU time (ms), which a busy machine does not
// stretch as it does wall time.
async function read(name, bytes, options = {}) {
  const entries = [];
  const cpuMs = () => {
    const { user, system } = process.cpuUsage();
    return (user + system) / 1000;
  };
  let last = cpuMs();
  const slices = [];
  const pause = () => new Promise((resolve) => {
    slices.push(cpuMs() - last);
    setTimeout(() => {
      last = cpuMs();
      resolve();
    }, 0);
  });
  for await (const entry of readArchive(name, bytes, { fflate: inflater, pause, ...options })) entries.push(entry);
  slices.push(cpuMs() - last);
  return { entries, slices: slices.sort((a, b) => b - a) };
}
const summary = (entries) => entries.map(({ type, title, reason, format }) =>
  [type, title, ...(reason ? [reason] : []), ...(format ? [format] : [])]);

// Every check with each inflater: fflate, as the page has it, and the
// platform's DecompressionStream, for where fflate is not loaded.
let inflater = fflate;
async function checks() {
  await check('formats are told by their first bytes, whatever the name', async () => {
    const cases = [
      ['zip', zipOf([member('A.D88', small)])],
      ['zip', zipOf([])],
      ['gzip', gzipOf(small)],
      ...Object.entries(foreignArchives),
      ['tar', concat(new Uint8Array(257), new TextEncoder().encode('ustar\x0000'), new Uint8Array(250))],
      [null, small],
      [null, sample],
      [null, new Uint8Array(0)],
      [null, new TextEncoder().encode('PK')],
      // A disk may be named anything: its header makes it an image, whole or
      // cut short.
      [null, diskImage({ name: 'PK\x03\x04' })],
      [null, diskImage({ name: '\x1f\x8b\x08' }).subarray(0, 2000)],
    ];
    for (const [format, bytes] of cases) expectEqual(archiveFormat(bytes), format, `format of ${format} bytes`);
    // An image is none: the archive reader yields nothing for it.
    expectEqual((await read('disk.zip', sample)).entries, [], 'entries of an image named .zip');
  });

  await check('a .zip: images in folders, a Shift-JIS name without the UTF-8 flag, a .d88.gz, the rest skipped', async () => {
    const sjisName = concat(shiftJisBytes.game, new TextEncoder().encode('/'), shiftJisBytes.disk, new TextEncoder().encode('.D88'));
    const zip = zipOf([
      { ...member('README.TXT', new TextEncoder().encode('read me')) },
      member('disks/', new Uint8Array(0), { stored: true }),
      member('disks/SAMPLE.D88', sample),
      member(sjisName, small),
      member('ユーティリティ.d77', small, { stored: true }),
      // Windows tools separate folders with a backslash.
      member('old\\TOOLS.D88', small),
      member('game.d88.gz', gzipOf(sample), { stored: true }),
      member('named.gz', gzipOf(small, 'ORIGINAL.D88')),
      member('notes.txt.gz', gzipOf(small)),
      member('__MACOSX/disks/._SAMPLE.D88', new Uint8Array(82)),
      member('extra.lzh', foreignArchives.lzh, { stored: true }),
      member('src.tar.xz', foreignArchives.xz, { stored: true }),
    ]);
    const { entries } = await read('collection.zip', zip);
    expectEqual(summary(entries), [
      ['skipped', 'collection.zip: README.TXT', 'notImage'],
      ['image', 'collection.zip: disks/SAMPLE.D88'],
      ['image', 'collection.zip: ゲーム/ディスク.D88'],
      ['image', 'collection.zip: ユーティリティ.d77'],
      ['image', 'collection.zip: old/TOOLS.D88'],
      ['image', 'collection.zip: game.d88'],
      ['image', 'collection.zip: ORIGINAL.D88'],
      ['skipped', 'collection.zip: notes.txt.gz', 'notImage'],
      ['skipped', 'collection.zip: extra.lzh', 'format', 'lzh'],
      ['skipped', 'collection.zip: src.tar.xz', 'format', 'tar'],
    ], 'entries');
    const images = entries.filter((entry) => entry.type === 'image');
    expectEqual(images.map((entry) => entry.name), ['SAMPLE.D88', 'ディスク.D88', 'ユーティリティ.d77', 'TOOLS.D88', 'game.d88', 'ORIGINAL.D88'], 'names');
    [sample, small, small, small, sample, small].forEach((bytes, at) => expectEqual(images[at].bytes, bytes, images[at].title));
    expectEqual(images.map((entry) => entry.folders),
      [['disks', 'SAMPLE'], ['ゲーム', 'ディスク'], ['ユーティリティ'], ['old', 'TOOLS'], ['game'], ['ORIGINAL']], 'folders');
    // Each image owns its bytes: the archive is not kept alive by a stored one.
    expectTrue(images.every((entry) => entry.bytes.buffer.byteLength === entry.bytes.length), 'an image shares a buffer');
  });

  await check('a name without the UTF-8 flag is UTF-8 where it is valid UTF-8 past ASCII, else Shift-JIS; folders at "/" and "\\"', async () => {
    const sjis = (...bytes) => Uint8Array.from(bytes);
    const text = (name) => new TextEncoder().encode(name);
    // [the name's bytes, unflagged; its title; the image's name]
    const cases = [
      // As zip on Linux and macOS writes it (LANG=C zip -qr): UTF-8, no flag.
      [text('ユーティリティ/ツール.d88'), 'ユーティリティ/ツール.d88', 'ツール.d88'],
      // Valid UTF-8 only (as Shift-JIS, あ's last byte and the dot, 0x82
      // 0x2E, are no character), with a backslash of its own between folders.
      [text('フォルダ\\あ.d88'), 'フォルダ/あ.d88', 'あ.d88'],
      // Valid Shift-JIS only, as real Japanese names are: ディスク; 表 and
      // ソフト, whose second byte is 0x5C, a byte of the character and no
      // folder; ﾃﾞｰﾀ in half-width kana, single bytes 0xA1-0xDF.
      [concat(shiftJisBytes.disk, text('.D88')), 'ディスク.D88', 'ディスク.D88'],
      [concat(sjis(0x95, 0x5c), text('.D88')), '表.D88', '表.D88'],
      [concat(sjis(0x83, 0x5c, 0x83, 0x74, 0x83, 0x67), text('\\A.D88')), 'ソフト/A.D88', 'A.D88'],
      [concat(sjis(0xc3, 0xde, 0xb0, 0xc0), text('.D88')), 'ﾃﾞｰﾀ.D88', 'ﾃﾞｰﾀ.D88'],
      // ASCII reads the same either way: a backslash is the folder's.
      [text('GAMES\\SUB/ONE.D88'), 'GAMES/SUB/ONE.D88', 'ONE.D88'],
    ];
    const zip = zipOf(cases.map(([raw]) => member(raw, small)));
    const { entries } = await read('names.zip', zip);
    expectEqual(entries.map(({ title, name }) => [title, name]), cases.map(([, title, name]) => [`names.zip: ${title}`, name]),
      'titles and names');
    // Flagged as UTF-8, a name is UTF-8, its backslash a folder's too.
    const flagged = await read('flagged.zip', zipOf([member('フォルダ\\ディスク.d88', small)]));
    expectEqual(flagged.entries.map(({ title, name }) => [title, name]), [['flagged.zip: フォルダ/ディスク.d88', 'ディスク.d88']],
      'a flagged name');
    // A gzip's own name follows the same rule.
    for (const [raw, expected] of [[text('ゲーム.D88'), 'ゲーム.D88'], [concat(sjis(0x95, 0x5c), text('.D88')), '表.D88']]) {
      const gz = gzipOf(small, 'X');
      const named = concat(gz.subarray(0, 10), raw, gz.subarray(11));
      expectEqual(summary((await read('download.gz', named)).entries), [['image', expected]], `gzip name ${expected}`);
    }
  });

  await check('an Info-ZIP Unicode path names the member where it still matches the name', async () => {
    // Such a tool writes "?" for what the code page lacks, and the name in
    // UTF-8 beside it, with the CRC of the name it stands for.
    const zip = zipOf([member('????.D88', small)]);
    const raw = new TextEncoder().encode('????.D88');
    const unicode = new TextEncoder().encode('ディスク.D88');
    const field = concat(Uint8Array.from([0x75, 0x70, 5 + unicode.length, 0, 1]), new Uint8Array(4), unicode);
    new DataView(field.buffer).setUint32(5, (await import('node:zlib')).crc32(raw) >>> 0, true);
    // Rebuilt with the field in the central directory record.
    const at = zip.length - 22 - 46 - raw.length;
    const withField = concat(zip.subarray(0, at + 46 + raw.length), field, zip.subarray(at + 46 + raw.length));
    const view = new DataView(withField.buffer);
    view.setUint16(at + 30, field.length, true);
    view.setUint32(withField.length - 22 + 12, 46 + raw.length + field.length, true);
    expectEqual(summary((await read('u.zip', withField)).entries), [['image', 'u.zip: ディスク.D88']], 'entries');
  });

  await check('a .zip inside a .zip is opened; one more level is listed, not opened, but a .d88.gz there is an image', async () => {
    const inner = zipOf([
      member('IN.D88', small),
      member('deeper.zip', zipOf([member('DEEP.D88', small)]), { stored: true }),
      member('deeper.d88.gz', gzipOf(small)),
    ]);
    const zip = zipOf([member('first/inner.zip', inner), member('OUT.D88', sample)]);
    const { entries } = await read('outer.zip', zip);
    expectEqual(summary(entries), [
      ['image', 'outer.zip: first/inner.zip: IN.D88'],
      ['skipped', 'outer.zip: first/inner.zip: deeper.zip', 'tooDeep'],
      ['image', 'outer.zip: first/inner.zip: deeper.d88'],
      ['image', 'outer.zip: OUT.D88'],
    ], 'entries');
    expectEqual([entries[0].bytes, entries[2].bytes], [small, small], 'the inner images');
    expectEqual(entries.filter((entry) => entry.folders).map((entry) => entry.folders),
      [['first', 'inner', 'IN'], ['first', 'inner', 'deeper'], ['OUT']], 'folders');
  });

  await check('a member\'s folders stay inside the archive\'s and are names a file system takes', async () => {
    const cases = [
      ['../x.d88', ['__', 'x']],
      ['/abs/X.D77', ['abs', 'X']],
      ['a/./b//c.d88', ['a', 'b', 'c']],
      ['..', ['__']],
      ['c\x01\x7f.d88', ['c__']],
      ['game.D88.GZ', ['game']],
      ['first/inner.zip', ['first', 'inner']],
      ['notes.d88.txt', ['notes.d88.txt']],
      // Named by the extension alone: a folder of its own, not its parent.
      ['.d88', ['_']],
      ['..d88', ['_']],
      ['x/..d88', ['x', '_']],
      ['x/.D77.gz', ['x', '_']],
    ];
    for (const [path, folders] of cases) expectEqual(folderNames(path), folders, path);
  });

  await check('a .gz given is the image it holds, named by its name or the gzip\'s own', async () => {
    const cases = [
      ['game.d88.gz', gzipOf(sample), [['image', 'game.d88']], sample],
      ['download.gz', gzipOf(sample, 'GAME.D88'), [['image', 'GAME.D88']], sample],
      // Whatever its name, the file given is opened: the extraction says
      // whether it is an image.
      ['odd.bin.gz', gzipOf(small), [['image', 'odd.bin']], small],
      ['set.zip.gz', gzipOf(zipOf([member('A.D88', small)])), [['image', 'set.zip: A.D88']], small],
      ['disks.tar.gz', gzipOf(concat(new Uint8Array(257), new TextEncoder().encode('ustar\x0000'), new Uint8Array(250))),
        [['skipped', 'disks.tar.gz', 'format', 'tar']], null],
    ];
    for (const [name, bytes, expected, image] of cases) {
      const { entries } = await read(name, bytes);
      expectEqual(summary(entries), expected, name);
      if (image) expectEqual(entries[0].bytes, image, `${name}: bytes`);
    }
  });

  await check('archives of other formats are named, not opened', async () => {
    for (const [format, bytes] of Object.entries(foreignArchives)) {
      expectEqual(summary((await read(`disks.${format}`, bytes)).entries), [['skipped', `disks.${format}`, 'format', format]], format);
    }
  });

  await check('damage, encryption and other compressions are refused, member by member', async () => {
    const good = member('GOOD.D88', small);
    const badCrc = { ...member('CRC.D88', small), crc: 1 };
    const cut = { ...member('CUT.D88', sample), compressed: member('CUT.D88', sample).compressed.subarray(0, 100) };
    const cases = [
      [badCrc, { reason: 'damaged', damage: 'crc' }],
      [cut, { reason: 'damaged', damage: 'data', detail: 'string' }],
      [{ ...member('SECRET.D88', small), flags: 1 }, { reason: 'encrypted' }],
      [{ ...member('LZMA.D88', small), method: 14 }, { reason: 'method', method: 14, methodName: 'LZMA' }],
    ];
    for (const [bad, expected] of cases) {
      const { entries } = await read('set.zip', zipOf([bad, good]));
      const { type, reason, damage, detail, method, methodName } = entries[0];
      // The inflater's own words are passed on.
      expectEqual({ type, reason, damage, detail: detail && typeof detail, method, methodName }, { type: 'refused', ...expected },
        bad.name);
      expectEqual(summary(entries.slice(1)), [['image', 'set.zip: GOOD.D88']], `${bad.name}: the member after`);
    }
    // A zip cut short, as a download that broke off, has lost its directory:
    // the members before the break are found header by header, up to one
    // whose sizes follow its data (which the directory gives when it is there).
    const last = member('LAST.D88', sample);
    const zip = zipOf([good, last, { ...member('LATE.D88', small), flags: 8 }]);
    const inLast = 30 + 8 + good.compressed.length + 30 + 8 + 100;
    const cuts = [
      [zip.length, [['image', 'cut.zip: GOOD.D88'], ['image', 'cut.zip: LAST.D88'], ['image', 'cut.zip: LATE.D88']]],
      [zip.length - 30, [['image', 'cut.zip: GOOD.D88'], ['image', 'cut.zip: LAST.D88'], ['refused', 'cut.zip', 'incomplete']]],
      [inLast, [['image', 'cut.zip: GOOD.D88'], ['refused', 'cut.zip: LAST.D88', 'damaged'], ['refused', 'cut.zip', 'incomplete']]],
      [20, [['refused', 'cut.zip', 'incomplete']]],
    ];
    for (const [length, expected] of cuts) {
      expectEqual(summary((await read('cut.zip', zip.subarray(0, length))).entries), expected, `cut at ${length}`);
    }
    const gz = gzipOf(sample);
    expectEqual(summary((await read('cut.d88.gz', gz.subarray(0, gz.length >> 1))).entries),
      [['refused', 'cut.d88.gz', 'damaged']], 'a gzip cut short');
  });

  await check('blank formatted disks, up to 1000:1, open under the bounds', async () => {
    // 164 tracks of 16 sectors of 256 bytes, every sector E5 as a fresh
    // format leaves it; and 1.26 MB of the filler alone, as a 2HD disk's
    // sectors are.
    const blank = diskImage({ name: 'BLANK', tracks: 164 }).map((byte, at) => (at >= 688 && byte === 0 ? 0xe5 : byte));
    const filler = concat(diskImage({ name: 'FILLER', tracks: 0 }), new Uint8Array(1261568).fill(0xe5));
    for (const [bytes, ratio] of [[blank, 50], [filler, 900]]) {
      const zipped = zipOf([member('BLANK.D88', bytes)]);
      expectTrue(bytes.length / zipped.length > ratio, `ratio only ${bytes.length / zipped.length}`);
      const { entries } = await read('blank.zip', zipped);
      expectEqual(summary(entries), [['image', 'blank.zip: BLANK.D88']], 'entries');
      expectEqual(entries[0].bytes, bytes, 'bytes');
    }
  });

  await check('a bomb is refused at 256 MiB, in slices of at most 100 ms, and the rest still opens', async () => {
    expectEqual(ARCHIVE_LIMITS, { member: 256 * MiB, total: 1024 * MiB }, 'the bounds');
    // A .d88.gz says its size only in its last bytes: inflating tells.
    const zip = zipOf([member('BOMB.D88.gz', bombGzip(300), { stored: true }), member('AFTER.D88', small)]);
    const started = performance.now();
    const fractions = [];
    const { entries, slices } = await read('bomb.zip', zip, { onProgress: (fraction) => fractions.push(fraction) });
    // The progress moves through the .gz inside as through the zip.
    expectTrue(fractions.every((fraction, at) => at === 0 || fraction >= fractions[at - 1]), 'the progress went back');
    expectTrue(fractions.filter((fraction) => fraction > 0.1 && fraction < 0.9).length > 10, `progress: ${fractions}`);
    expectEqual(fractions.at(-1), 1, 'the progress at the end');
    const median = slices[slices.length >> 1];
    console.log(`a bomb of ${(zip.length / 1024).toFixed(0)} KiB refused in ${(performance.now() - started).toFixed(0)} ms, ` +
                `in ${slices.length} slices of CPU time: median ${median.toFixed(0)} ms, longest ${slices.slice(0, 3).map((ms) => ms.toFixed(0))} ms`);
    expectEqual(summary(entries), [['refused', 'bomb.zip: BOMB.D88.gz', 'tooLarge'], ['image', 'bomb.zip: AFTER.D88']], 'entries');
    expectEqual(entries[0].limit, 256 * MiB, 'the bound named');
    // A slice is 25 ms of work and one piece (under ~1 MiB inflated); the
    // process's CPU time also counts the collector's threads, which now and
    // then add tens of ms to one.
    const shown = slices.slice(0, 5).map((ms) => ms.toFixed(0));
    expectTrue(slices.length > 20 && slices[Math.floor(slices.length / 20)] < 50 && slices[0] < 150, `slices of ${shown} ms`);
    // A zip member stops at the size its directory gives: a bomb that lies
    // is stopped there, and one that tells is refused unread.
    for (const [declared, reason] of [[1024, 'damaged'], [300 * MiB, 'tooLarge']]) {
      const bomb = zipOf([bombMember('BOMB.D88', 300, declared)]);
      const quick = performance.now();
      const { entries: refused } = await read('bomb.zip', bomb);
      expectEqual(summary(refused), [['refused', 'bomb.zip: BOMB.D88', reason]], `declared ${declared}`);
      expectTrue(performance.now() - quick < 100, `declared ${declared}: the bomb was inflated`);
    }
  });

  await check('the whole archive yields at most its bound; each member, at most its own', async () => {
    const limits = { member: 3 * MiB, total: 5 * MiB };
    const two = new Uint8Array(2 * MiB).fill(0xe5);
    const zip = zipOf([member('A.D88', two), member('B.D88', two), member('BIG.D88', new Uint8Array(4 * MiB)),
      member('C.D88', two), member('D.D88', small)]);
    const { entries } = await read('many.zip', zip, { limits });
    expectEqual(entries.map(({ title, reason, limit }) => [title, reason ?? 'image', limit ?? null]), [
      ['many.zip: A.D88', 'image', null], ['many.zip: B.D88', 'image', null],
      ['many.zip: BIG.D88', 'tooLarge', 3 * MiB], ['many.zip: C.D88', 'totalTooLarge', 5 * MiB],
      ['many.zip: D.D88', 'image', null],
    ], 'entries');
    // An inner archive counts while it is read, and not after.
    const inner = zipOf([member('A.D88', two, { stored: true }), member('B.D88', two, { stored: true })]);
    const nested = await read('nested.zip', zipOf([member('inner.zip', inner, { stored: true }), member('C.D88', two),
      member('E.D88', two), member('F.D88', two)]), { limits: { member: 5 * MiB, total: 9 * MiB } });
    expectEqual(nested.entries.map(({ type, reason }) => reason ?? type), ['image', 'image', 'image', 'image', 'totalTooLarge'],
      'nested');
  });
}

for (const [label, chosen] of [['fflate', fflate], ['DecompressionStream', null]]) {
  console.log(`== inflated by ${label}`);
  inflater = chosen;
  await checks();
}
finish();
