// Archives as people download them, built here: a .zip written header by
// header (so that a name can be raw Shift-JIS bytes without the UTF-8 flag,
// as Japanese Windows tools wrote them, and a size can lie as a zip bomb's
// does), gzip with and without its own name, and the first bytes of
// formats the page does not open.
import { crc32 } from 'node:zlib';
import { Deflate, Gzip, deflateSync, gzipSync } from 'fflate';
import { concat } from './harness.mjs';

export const shiftJisBytes = {
  // "ゲーム" (game) and "ディスク" (disk) in Shift-JIS.
  game: Uint8Array.from([0x83, 0x51, 0x81, 0x5b, 0x83, 0x80]),
  disk: Uint8Array.from([0x83, 0x66, 0x83, 0x42, 0x83, 0x58, 0x83, 0x4e]),
};

const textBytes = (text) => new TextEncoder().encode(text);

// A member: { name: text (UTF-8, flagged when not ASCII) or raw bytes (no
// flag), data } deflated, or stored with { stored: true }; or, as they are,
// { name, compressed, crc, size, method, flags } for what no tool writes.
export function member(name, data, { stored = false } = {}) {
  return { name, compressed: stored ? data : deflateSync(data, { level: 6 }), crc: crc32(data) >>> 0,
    size: data.length, method: stored ? 0 : 8 };
}

// The .zip of `members`: local headers and data, then the central
// directory and its end record.
export function zipOf(members) {
  const local = [];
  const central = [];
  let offset = 0;
  for (const m of members) {
    const raw = typeof m.name === 'string' ? textBytes(m.name) : m.name;
    const utf8 = typeof m.name === 'string' && /[^\x00-\x7f]/.test(m.name);
    const flags = (m.flags ?? 0) | (utf8 ? 0x800 : 0);
    const fields = (header, signature) => {
      const view = new DataView(header.buffer);
      view.setUint32(0, signature, true);
      return view;
    };
    const head = new Uint8Array(30);
    const lv = fields(head, 0x04034b50);
    lv.setUint16(4, 20, true);
    lv.setUint16(6, flags, true);
    lv.setUint16(8, m.method, true);
    // Flag bit 3: the CRC and sizes follow the data, as a writer that
    // streams puts them, and the header's are zero.
    const described = flags & 8;
    lv.setUint32(14, described ? 0 : m.crc, true);
    lv.setUint32(18, described ? 0 : m.compressed.length, true);
    lv.setUint32(22, described ? 0 : m.size, true);
    lv.setUint16(26, raw.length, true);
    local.push(head, raw, m.compressed);
    if (described) {
      const descriptor = new Uint8Array(16);
      const dv = fields(descriptor, 0x08074b50);
      dv.setUint32(4, m.crc, true);
      dv.setUint32(8, m.compressed.length, true);
      dv.setUint32(12, m.size, true);
      local.push(descriptor);
    }
    const entry = new Uint8Array(46);
    const cv = fields(entry, 0x02014b50);
    cv.setUint16(4, 20, true);
    cv.setUint16(6, 20, true);
    cv.setUint16(8, flags, true);
    cv.setUint16(10, m.method, true);
    cv.setUint32(16, m.crc, true);
    cv.setUint32(20, m.compressed.length, true);
    cv.setUint32(24, m.size, true);
    cv.setUint16(28, raw.length, true);
    cv.setUint32(42, offset, true);
    central.push(entry, raw);
    offset += 30 + raw.length + m.compressed.length + (described ? 16 : 0);
  }
  const directory = concat(...central);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, members.length, true);
  ev.setUint16(10, members.length, true);
  ev.setUint32(12, directory.length, true);
  ev.setUint32(16, offset, true);
  return concat(...local, directory, end);
}

// A gzip of `data`, with its own file name when `name` is given.
export const gzipOf = (data, name) => gzipSync(data, { level: 6, ...(name ? { filename: name } : {}) });

// `megabytes` MiB of zeros compressed (about 1 KB per MiB), made a MiB at a
// time by fflate's stream `Stream` (Deflate or Gzip).
function zeros(Stream, megabytes) {
  const pieces = [];
  const stream = new Stream({ level: 9 }, (chunk) => pieces.push(chunk));
  const mebibyte = new Uint8Array(1 << 20);
  for (let i = 0; i < megabytes; ++i) stream.push(mebibyte, i === megabytes - 1);
  return concat(...pieces);
}

// A zip bomb: a member that inflates to `megabytes` MiB of zeros and says
// it holds `declared` bytes (a lie, unless it is the truth), with a CRC of
// nothing.
export const bombMember = (name, megabytes, declared = 1024) =>
  ({ name, compressed: zeros(Deflate, megabytes), crc: 0, size: declared, method: 8 });

// A gzip of `megabytes` MiB of zeros: its size is only in its last four
// bytes, which nothing can trust, so only inflating it tells.
export const bombGzip = (megabytes) => zeros(Gzip, megabytes);

// The first bytes of archives the page names but does not open: enough for
// any tool to tell their format.
export const foreignArchives = {
  // An LHA level-0 header: size, checksum, method "-lh5-", sizes, name.
  lzh: concat(Uint8Array.from([0x22, 0x00]), textBytes('-lh5-'), new Uint8Array(14), Uint8Array.from([8]),
    textBytes('GAME.D88'), new Uint8Array(40)),
  '7z': concat(Uint8Array.from([0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0, 4]), new Uint8Array(40)),
  rar: concat(textBytes('Rar!\x1a\x07\x01\x00'), new Uint8Array(40)),
  cab: concat(textBytes('MSCF'), new Uint8Array(60)),
  bzip2: concat(textBytes('BZh91AY&SY'), new Uint8Array(40)),
  xz: concat(Uint8Array.from([0xfd, 0x37, 0x7a, 0x58, 0x5a, 0, 0, 4]), new Uint8Array(40)),
};
