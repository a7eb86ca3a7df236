// The archives people download disk images in: a .zip of several images,
// a .d88.gz, a .zip that holds another .zip or a .gz. This says what a
// file is, by its first bytes more than by its name, and yields the D88
// images inside one with what was left out and why. Pure: no page, no
// worker, no node; it runs in any of them. fflate does the inflating.
//
// Archives are opened one level deep: a .zip or .gz inside the file given
// is opened, an archive inside that one is not (it is listed, to be
// unpacked first).
//
// Memory: every byte inflated is held, so each member is inflated a piece
// at a time and stopped as soon as its output passes a bound. A ratio is no
// bound here: a blank formatted disk (1.26 MB of one filler byte) deflates
// about 1000:1, as a zip bomb does. So the bounds are absolute: 256 MiB for
// one member (a D88 of 64 large disks is about 100 MB) and 1 GiB for all
// that one file given yields.

export const ARCHIVE_LIMITS = Object.freeze({ member: 256 * 1024 * 1024, total: 1024 * 1024 * 1024 });

// Compressed bytes handed to the inflater at a time: deflate cannot expand
// more than about 1032 times, so one piece inflates to at most ~1 MiB,
// some tens of milliseconds.
const PIECE = 1024;
// Work between two pauses, so that the page answers while a large archive
// is read.
const SLICE_MS = 25;

const IMAGE_NAME = /\.d(88|77)$/i;
const COMPRESSED_IMAGE_NAME = /\.d(88|77)\.gz$/i;
// A name's bytes are kept whole: a byte order mark is no part of UTF-8 text
// and would otherwise be dropped from its start.
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
const utf8Strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const shiftJis = new TextDecoder('shift_jis');

// Formats told by their first bytes, named as the native program names
// them. Only zip and gzip are opened; the others get a message that names
// them.
const MAGIC = [
  { format: 'zip', test: (b) => b[0] === 0x50 && b[1] === 0x4b && [0x0304, 0x0506, 0x0708].includes((b[2] << 8) | b[3]) },
  { format: 'gzip', test: (b) => b[0] === 0x1f && b[1] === 0x8b },
  // LHA: the header's method "-lh5-", "-lzs-", "-lhd-"... at byte 2.
  { format: 'lzh', test: (b) => b[2] === 0x2d && b[3] === 0x6c && (b[4] === 0x68 || b[4] === 0x7a) &&
    ((b[5] >= 0x30 && b[5] <= 0x39) || (b[5] >= 0x61 && b[5] <= 0x7a)) && b[6] === 0x2d },
  { format: '7z', test: (b) => starts(b, [0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c]) },
  { format: 'rar', test: (b) => starts(b, [0x52, 0x61, 0x72, 0x21, 0x1a, 0x07]) },
  { format: 'cab', test: (b) => starts(b, [0x4d, 0x53, 0x43, 0x46, 0, 0, 0, 0]) },
  { format: 'bzip2', test: (b) => starts(b, [0x42, 0x5a, 0x68]) && b[3] >= 0x31 && b[3] <= 0x39 },
  { format: 'xz', test: (b) => starts(b, [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0]) },
  { format: 'zstd', test: (b) => starts(b, [0x28, 0xb5, 0x2f, 0xfd]) },
  { format: 'tar', test: (b) => b.length >= 262 && starts(b.subarray(257), [0x75, 0x73, 0x74, 0x61, 0x72]) },
];
// The same formats told by a member's name, for members not inflated.
const NAMED = [
  [/\.zip$/i, 'zip'], [/\.(tar\.(gz|bz2|xz|zst)|tgz|tbz2?|txz)$/i, 'tar'], [/\.gz$/i, 'gzip'], [/\.(lzh|lha)$/i, 'lzh'], [/\.7z$/i, '7z'],
  [/\.rar$/i, 'rar'], [/\.cab$/i, 'cab'], [/\.bz2$/i, 'bzip2'], [/\.xz$/i, 'xz'], [/\.zst$/i, 'zstd'],
  [/\.tar$/i, 'tar'],
];
const OPENED = new Set(['zip', 'gzip']);

function starts(bytes, prefix) {
  return bytes.length >= prefix.length && prefix.every((byte, at) => bytes[at] === byte);
}

// The archive format of `bytes` ('zip', 'gzip', 'lzh', '7z', 'rar', ...),
// or null for anything else, every D88 image included: a disk's name may
// begin with any bytes, a signature's too, so a file whose first bytes can
// be a D88 disk header is an image, as the native program judges.
export function archiveFormat(bytes) {
  const format = MAGIC.find(({ test }) => test(bytes))?.format ?? null;
  return format && !couldBeD88Header(bytes) ? format : null;
}

const D88_HEADER = 688;
// Past any real disk (64 of the largest media stay below it).
const LARGEST_DISK = 256 * 1024 * 1024;
// A table of 160 tracks, the shortest that D88 writers make, ends here.
const SHORTEST_TABLE_END = 0x20 + 160 * 4;

// A whole header whose size field (bytes 0x1C to 0x1F) is at least a header
// and fits in the file and in a real disk, or else (an image cut short)
// comes with a track table as D88 writers lay it out: each offset absent or
// past the table, in ascending order, up to where the first track begins.
// An archive's bytes there are names, lengths and compressed data, which
// make neither.
function couldBeD88Header(bytes) {
  if (bytes.length < D88_HEADER) return false;
  const size = readUint32(bytes, 0x1c);
  if (size < D88_HEADER) return false;
  if (size <= bytes.length && size <= LARGEST_DISK) return true;
  let previous = SHORTEST_TABLE_END;
  let firstTrack = 0;
  for (let at = 0x20; at < D88_HEADER && (firstTrack === 0 || at < firstTrack); at += 4) {
    const offset = readUint32(bytes, at);
    if (offset === 0) continue;
    if (offset < previous) return false;
    if (firstTrack === 0) firstTrack = offset;
    previous = offset;
  }
  return true;
}

export const isOpenedFormat = (format) => OPENED.has(format);

// Why an archive or a member is not opened: `reason` says which, with what
// the message needs.
class Refusal extends Error {
  constructor(reason, details = {}) {
    super(reason);
    this.reason = reason;
    this.details = details;
  }
}

// The images in the file `name` of `bytes`, in the order the archive holds
// them, as objects:
//   { type: 'image', title, name, bytes, folders }
//       an image ("archive.zip: folder/NAME.D88", "NAME.D88", its own copy of
//       the bytes, and the folders it is saved in: ['folder', 'NAME'])
//   { type: 'skipped', title, reason, format? }
//       reason 'notImage': not a .d88 or .d77; 'format': an archive of a
//       format the page does not open (format: 'lzh', ...); 'tooDeep': an
//       archive inside an archive inside the file given
//   { type: 'refused', title, reason, ... }
//       reason 'tooLarge' (limit): inflates past the bound for one member;
//       'totalTooLarge' (limit): past what the whole file may yield;
//       'incomplete': the zip lost its end, and what came before it was
//       read; 'encrypted'; 'method' (method, a number, methodName or null): a
//       compression other than deflate; 'damaged' (damage: 'noDirectory',
//       the zip's end is missing; 'directory', 'header': a zip record is
//       not where it should be; 'cut': the data runs past the file's end;
//       'data' (detail: the inflater's words): the compressed data is
//       damaged; 'size': it inflates past the size the zip gives it, as a
//       zip bomb that lies does; 'crc': inflated, it is not what was
//       packed)
// A file that is no archive yields nothing: it is an image as it is.
// options: { fflate (default: the global one; null: the platform's
// DecompressionStream inflates), limits, onProgress(fraction), pause()
// (default: a zero timeout) }.
export async function* readArchive(name, bytes, options = {}) {
  const format = archiveFormat(bytes);
  if (!format) return;
  // fflate inflates where the page has it; elsewhere (a worker without it,
  // or `fflate: null`) the platform's DecompressionStream does.
  const flate = ('fflate' in options ? options.fflate : globalThis.fflate) ?? null;
  let sliceStart = performance.now();
  const context = {
    flate,
    limits: { ...ARCHIVE_LIMITS, ...options.limits },
    used: 0,
    // Where the work is in the file given, for the progress.
    at: 0,
    async tick() {
      if (performance.now() - sliceStart < SLICE_MS) return;
      options.onProgress?.(Math.min(1, context.at / (bytes.length || 1)));
      await (options.pause ?? (() => new Promise((resolve) => setTimeout(resolve, 0))))();
      sliceStart = performance.now();
    },
  };
  const top = { title: name, path: name, depth: 0, folders: [], progress: (at) => { context.at = at; } };
  if (!OPENED.has(format)) yield { type: 'skipped', title: name, reason: 'format', format };
  else if (format === 'zip') yield* readZip(top, bytes, context);
  else yield* readGzip(top, bytes, context);
  options.onProgress?.(1);
}

// `where`: { title, the path a member's name replaces or follows, depth:
// how many archives hold these bytes, the folders its images are saved in,
// progress(at): the work is at byte `at` of these bytes (mapped onto the
// file given) }.
async function* readZip(where, bytes, context) {
  let members;
  let cut = false;
  try {
    members = zipDirectory(bytes);
  } catch (error) {
    if (error.details?.damage !== 'noDirectory') {
      yield refusal(where.title, error);
      return;
    }
    // Cut short, as a download that broke off: what came before the break
    // is still there.
    members = zipLocalHeaders(bytes);
    cut = true;
  }
  for (const member of members) {
    if (member.path.endsWith('/') || member.path.startsWith('__MACOSX/')) continue;  // folders, and macOS's own files
    const title = `${where.title}: ${member.path}`;
    const format = NAMED.find(([pattern]) => pattern.test(member.path))?.[1];
    // A zip inside is a folder of its own; a .gz holds one file, whose path
    // takes the place of its own.
    const inside = { title, path: member.path, depth: where.depth + 1, progress: null,
                     folders: format === 'gzip' ? where.folders : [...where.folders, ...folderNames(member.path)] };
    if (!IMAGE_NAME.test(member.path) && !format) {
      yield { type: 'skipped', title, reason: 'notImage' };
      continue;
    }
    if (format && !OPENED.has(format)) {
      yield { type: 'skipped', title, reason: 'format', format };
      continue;
    }
    // A .d88.gz is an image, compressed, not an archive: it is opened at any
    // depth, as the command line opens it.
    if (format && inside.depth > 1 && !(format === 'gzip' && COMPRESSED_IMAGE_NAME.test(member.path))) {
      yield { type: 'skipped', title, reason: 'tooDeep' };
      continue;
    }
    let data;
    try {
      data = await memberBytes(bytes, member, where.progress, context);
      // An archive inside: its bytes stand for the member's compressed span.
      inside.progress = (at) => where.progress(member.dataStart + member.compressedSize * (at / (data.length || 1)));
    } catch (error) {
      yield refusal(title, error);
      continue;
    }
    if (format === 'zip') yield* nested(inside, data, context, readZip);
    else if (format === 'gzip') yield* nested(inside, data, context, readGzip);
    else yield image(title, member.path, data, where);
  }
  if (cut) yield { type: 'refused', title: where.title, reason: 'incomplete' };
}

// An archive inside another: its bytes count against the whole's bound
// only while it is read.
async function* nested(where, data, context, read) {
  try {
    yield* read(where, data, context);
  } finally {
    context.used -= data.length;
  }
}

// A .gz holds one file: NAME.gz is NAME, unless the gzip's own header names
// it. The file given as a .gz is opened as an image whatever its name.
async function* readGzip(where, bytes, context) {
  let data;
  let inner;
  try {
    const header = gzipHeader(bytes);
    const folder = where.path.slice(0, where.path.lastIndexOf('/') + 1);
    inner = folder + (header.name ?? baseName(where.path).replace(/\.gz$/i, ''));
    if (where.depth > 0 && !IMAGE_NAME.test(inner) && !NAMED.some(([pattern]) => pattern.test(inner))) {
      yield { type: 'skipped', title: where.title, reason: 'notImage' };
      return;
    }
    data = await inflate(bytes.subarray(header.size, bytes.length - 8), {
      limit: limitFor(context), expectedCrc: header.crc, expectedSize: header.size32,
      progress: (done) => where.progress(header.size + done), context,
    });
  } catch (error) {
    yield refusal(where.title, error);
    return;
  }
  // The name it holds takes the place of the .gz's in the title of what
  // is opened; what is not opened is named by the file the user has, the
  // .gz ("t.tar.gz is a tar archive").
  const title = `${where.title.slice(0, where.title.length - where.path.length)}${inner}`;
  const format = archiveFormat(data);
  const depth = where.depth + 1;
  if (format && !OPENED.has(format)) {
    context.used -= data.length;
    yield { type: 'skipped', title: where.title, reason: 'format', format };
  } else if (format && depth > 1) {
    context.used -= data.length;
    yield { type: 'skipped', title: where.title, reason: 'tooDeep' };
  } else if (format) {
    const progress = (at) => where.progress(bytes.length * (at / (data.length || 1)));
    yield* nested({ title, path: inner, depth, progress, folders: where.folders }, data, context,
                  format === 'zip' ? readZip : readGzip);
  } else {
    yield image(title, inner, data, { folders: where.folders });
  }
}

const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);

// A member's path as folders to save in, as the command line makes them:
// its extension (.d88, .d88.gz, .zip) dropped, empty and "." parts left
// out, ".." as "__", and control characters as "_", so that no folder
// leaves the archive's or is refused by a file system. A member named by
// its extension alone (".d88", "x/..d88") still gets a folder of its own,
// "_", not the one that holds it.
const FOLDER_SUFFIX = /(\.d(88|77))?(\.gz)?$|\.zip$/i;
export function folderNames(path) {
  const parts = path.replace(FOLDER_SUFFIX, '').split('/');
  const names = parts.filter((part) => part !== '' && part !== '.')
    .map((part) => (part === '..' ? '__' : part.replace(/[\u0000-\u001f\u007f]/g, '_')));
  if (parts[parts.length - 1] === '' || parts[parts.length - 1] === '.') names.push('_');
  return names;
}

const image = (title, path, bytes, where) => ({
  type: 'image', title, name: baseName(path), bytes, folders: [...where.folders, ...folderNames(path)],
});

function refusal(title, error) {
  if (!(error instanceof Refusal)) return { type: 'refused', title, reason: 'damaged', damage: 'data', detail: error?.message ?? String(error) };
  return { type: 'refused', title, reason: error.reason, ...error.details };
}

// What the next member may inflate to: the bound for one member, or what
// is left of the whole's.
function limitFor(context) {
  const { member, total } = context.limits;
  return { member, total, bytes: Math.min(member, Math.max(0, total - context.used)) };
}

// Past the bound for one member, or only past what is left of the whole's.
const overLimit = (limit, size) => (size > limit.member || limit.bytes === limit.member
  ? new Refusal('tooLarge', { limit: limit.member }) : new Refusal('totalTooLarge', { limit: limit.total }));

// ---- zip

const COMPRESSION_NAMES = { 9: 'Deflate64', 12: 'bzip2', 14: 'LZMA', 93: 'Zstandard', 95: 'xz', 98: 'PPMd', 99: 'AES' };

// The members listed in the zip's central directory, at its end: the one
// place that has every member's name, flags and sizes, even of members
// written with their sizes after the data.
function zipDirectory(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); --at) {
    if (view.getUint32(at, true) === 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end < 0) throw new Refusal('damaged', { damage: 'noDirectory' });
  let count = view.getUint16(end + 10, true);
  let offset = view.getUint32(end + 16, true);
  // Zip64: past 65,535 members or 4 GiB, the real values are in a record
  // that a locator just before this one points to.
  if ((count === 0xffff || offset === 0xffffffff) && end >= 20 && view.getUint32(end - 20, true) === 0x07064b50) {
    const record = Number(view.getBigUint64(end - 12, true));
    if (record + 56 > bytes.length || view.getUint32(record, true) !== 0x06064b50) {
      throw new Refusal('damaged', { damage: 'directory' });
    }
    count = Number(view.getBigUint64(record + 32, true));
    offset = Number(view.getBigUint64(record + 48, true));
  }
  const members = [];
  let at = offset;
  for (let index = 0; index < count; ++index) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) {
      throw new Refusal('damaged', { damage: 'directory' });
    }
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    const raw = bytes.subarray(at + 46, at + 46 + nameLength);
    const extra = bytes.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength);
    const flags = view.getUint16(at + 8, true);
    const member = {
      path: memberName(raw, flags, extra),
      flags,
      method: view.getUint16(at + 10, true),
      crc: view.getUint32(at + 16, true),
      compressedSize: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      offset: view.getUint32(at + 42, true),
    };
    readZip64Sizes(member, extra);
    members.push(member);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return members;
}

// The members of a zip that lost its directory, as a streaming reader
// finds them: header after header from the start, as far as each header
// gives its data's size (a member written with its sizes after its data,
// flag bit 3, gives none, and the walk ends there).
function zipLocalHeaders(bytes) {
  const members = [];
  const u16 = (at) => bytes[at] | (bytes[at + 1] << 8);
  let at = 0;
  while (at + 30 <= bytes.length && readUint32(bytes, at) === 0x04034b50) {
    const nameLength = u16(at + 26);
    const extraLength = u16(at + 28);
    const start = at + 30 + nameLength + extraLength;
    if (start > bytes.length) break;
    const flags = u16(at + 6);
    const member = {
      path: memberName(bytes.subarray(at + 30, at + 30 + nameLength), flags, bytes.subarray(at + 30 + nameLength, start)),
      flags,
      method: u16(at + 8),
      crc: readUint32(bytes, at + 14),
      compressedSize: readUint32(bytes, at + 18),
      size: readUint32(bytes, at + 22),
      offset: at,
    };
    readZip64Sizes(member, bytes.subarray(at + 30 + nameLength, start));
    if (flags & 8 && member.compressedSize === 0) break;
    members.push(member);
    at = start + member.compressedSize;
    if (flags & 8 && at + 12 <= bytes.length) {
      // The descriptor after the data, its signature optional, holds the CRC.
      if (readUint32(bytes, at) === 0x08074b50) at += 4;
      member.crc = readUint32(bytes, at);
      at += 12;
    }
  }
  return members;
}

// A name as zip tools read it: UTF-8 when the header says so (flag bit 11),
// and where it does not, as nameText reads it; an Info-ZIP Unicode path
// field, where it still matches the name, wins.
function memberName(raw, flags, extra) {
  let name = null;
  forEachField(extra, (id, field) => {
    if (id === 0x7075 && field.length > 5 && field[0] === 1 && readUint32(field, 1) === crc32(raw)) {
      name = utf8.decode(field.subarray(5));
    }
  });
  return folders(name ?? (flags & 0x800 ? utf8.decode(raw) : nameText(raw)));
}

// A name whose bytes say nothing of their encoding (a zip member without
// the UTF-8 flag, a gzip's own name). Japanese Windows tools wrote these
// disks' names in Shift-JIS; zip on Linux and macOS writes UTF-8 and no
// flag. Bytes that are valid UTF-8 and not all ASCII are taken for UTF-8:
// real Shift-JIS names almost never are, as their lead bytes 0x81-0x9F
// cannot begin a UTF-8 character and their trail bytes seldom continue
// one. Anything else is Shift-JIS, which leaves ASCII as it is.
function nameText(raw) {
  if (raw.some((byte) => byte >= 0x80)) {
    try {
      return utf8Strict.decode(raw);
    } catch {
      // Not UTF-8: Shift-JIS.
    }
  }
  return shiftJis.decode(raw);
}

// A decoded name with its folders cut at "/" and at "\", as Windows tools
// separate them, both given as "/". A 0x5C byte that is the second byte of
// a Shift-JIS character ("表" is 0x95 0x5C) decoded into that character,
// so only a "\" of its own separates.
const folders = (name) => name.replaceAll('\\', '/');

// Sizes and offset past 4 GiB, in the zip64 field, in this order, for each
// value whose 32-bit field holds 0xffffffff.
function readZip64Sizes(member, extra) {
  forEachField(extra, (id, field) => {
    if (id !== 1) return;
    let at = 0;
    for (const key of ['size', 'compressedSize', 'offset']) {
      if (member[key] === 0xffffffff && at + 8 <= field.length) {
        member[key] = Number(new DataView(field.buffer, field.byteOffset + at, 8).getBigUint64(0, true));
        at += 8;
      }
    }
  });
}

function forEachField(extra, visit) {
  for (let at = 0; at + 4 <= extra.length;) {
    const id = extra[at] | (extra[at + 1] << 8);
    const length = extra[at + 2] | (extra[at + 3] << 8);
    visit(id, extra.subarray(at + 4, at + 4 + length));
    at += 4 + length;
  }
}

const readUint32 = (bytes, at) => (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;

// A member's bytes: found through its local header, inflated or copied.
async function memberBytes(bytes, member, progress, context) {
  if (member.flags & 1) throw new Refusal('encrypted');
  if (member.method !== 0 && member.method !== 8) {
    throw new Refusal('method', { method: member.method, methodName: COMPRESSION_NAMES[member.method] ?? null });
  }
  const at = member.offset;
  if (at + 30 > bytes.length || readUint32(bytes, at) !== 0x04034b50) {
    throw new Refusal('damaged', { damage: 'header' });
  }
  const start = at + 30 + (bytes[at + 26] | (bytes[at + 27] << 8)) + (bytes[at + 28] | (bytes[at + 29] << 8));
  if (start + member.compressedSize > bytes.length) throw new Refusal('damaged', { damage: 'cut' });
  const data = bytes.subarray(start, start + member.compressedSize);
  member.dataStart = start;
  return inflate(data, {
    stored: member.method === 0, limit: limitFor(context), expectedCrc: member.crc, expectedSize: member.size,
    declaredSize: member.size, progress: (done) => progress(start + done), context,
  });
}

// ---- gzip

// The gzip header (RFC 1952): its size, the name it may hold, and the CRC
// and size mod 2^32 of the data, from its last eight bytes.
function gzipHeader(bytes) {
  if (bytes.length < 18) throw new Refusal('damaged', { damage: 'cut' });
  const flags = bytes[3];
  let at = 10;
  if (flags & 4) at += 2 + (bytes[10] | (bytes[11] << 8));  // FEXTRA
  let name = null;
  const zeroEnded = () => {
    const end = bytes.indexOf(0, at);
    if (end < 0) throw new Refusal('damaged', { damage: 'cut' });
    const field = bytes.subarray(at, end);
    at = end + 1;
    return field;
  };
  if (flags & 8) {
    const raw = zeroEnded();
    // Meant to be ISO 8859-1; tools write the system's bytes, UTF-8 or,
    // on Japanese Windows, Shift-JIS.
    name = baseName(folders(nameText(raw))) || null;
  }
  if (flags & 16) zeroEnded();  // FCOMMENT
  if (flags & 2) at += 2;  // FHCRC
  if (at > bytes.length - 8) throw new Refusal('damaged', { damage: 'cut' });
  return { size: at, name, crc: readUint32(bytes, bytes.length - 8), size32: readUint32(bytes, bytes.length - 4) };
}

// ---- inflating

// `data` inflated (or copied, when stored) into one new array, a piece at
// a time, stopped as soon as it passes `limit.bytes`. The CRC and size
// (mod 2^32 for gzip) are checked against the archive's.
async function inflate(data, { stored = false, limit, expectedCrc, expectedSize, declaredSize = null, progress, context }) {
  const chunks = [];
  let length = 0;
  let over = false;
  let ended = false;
  let crc = 0xffffffff;
  // A zip member stops where its directory says it ends: one that goes on
  // (a zip bomb that lies about its size) is stopped there.
  const stop = declaredSize == null ? limit.bytes : Math.min(limit.bytes, declaredSize);
  const take = (chunk, final) => {
    if (over) return;
    length += chunk.length;
    if (length > stop) {
      over = true;
      return;
    }
    crc = crc32Update(crc, chunk);
    chunks.push(chunk);
    if (final) ended = true;
  };
  // A size the zip directory gives past the bound is refused unread. (A
  // gzip's is only its last four bytes, which a file cut short fills with
  // anything.)
  if (declaredSize > limit.bytes) over = true;
  else if (declaredSize != null && stored && data.length !== declaredSize) throw new Refusal('damaged', { damage: 'size' });
  if (!stored && !context.flate && !over) {
    await inflateOnPlatform(data, take, () => over, progress, context);
  }
  const stream = stored || !context.flate ? null : new context.flate.Inflate(take);
  for (let at = 0; !over && (stored || stream);) {
    const end = Math.min(data.length, at + PIECE);
    const piece = data.subarray(at, end);
    if (stored) {
      take(piece.slice(), end === data.length);
    } else {
      try {
        stream.push(piece, end === data.length);
      } catch (error) {
        throw new Refusal('damaged', { damage: 'data', detail: error.message });
      }
    }
    at = end;
    progress(at);
    if (at === data.length) break;
    await context.tick();
  }
  if (over && declaredSize != null && declaredSize <= limit.bytes) throw new Refusal('damaged', { damage: 'size' });
  if (over) throw overLimit(limit, declaredSize ?? 0);
  if (!ended) throw new Refusal('damaged', { damage: 'data' });
  if (((crc ^ 0xffffffff) >>> 0) !== expectedCrc || (length % 2 ** 32) !== expectedSize % 2 ** 32) {
    throw new Refusal('damaged', { damage: 'crc' });
  }
  const joined = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    joined.set(chunk, at);
    at += chunk.length;
  }
  context.used += length;
  return joined;
}

// The same with the platform's DecompressionStream, a piece written at a
// time: the stream takes the next piece only when its output was read, so
// that it never inflates far past what was taken.
async function inflateOnPlatform(data, take, isOver, progress, context) {
  const stream = new DecompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  // Bytes the stream has inflated, for the progress: a write is done once
  // its piece went through.
  let inflated = 0;
  const feeding = (async () => {
    for (let at = 0; at < data.length; at += PIECE) {
      await writer.ready;
      const end = Math.min(data.length, at + PIECE);
      writer.write(data.slice(at, end)).then(() => { inflated = end; }, () => {});
    }
    await writer.close();
  })();
  feeding.catch(() => {});
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        take(new Uint8Array(0), true);
        return;
      }
      take(value, false);
      if (isOver()) return;
      progress(inflated);
      await context.tick();
    }
  } catch (error) {
    throw new Refusal('damaged', { damage: 'data', detail: error?.message ?? String(error) });
  } finally {
    reader.cancel().catch(() => {});
  }
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32Update(crc, bytes) {
  let c = crc;
  for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return c >>> 0;
}

const crc32 = (bytes) => (crc32Update(0xffffffff, bytes) ^ 0xffffffff) >>> 0;
