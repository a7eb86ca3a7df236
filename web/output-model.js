// What a run of the module (api.js) leaves, as the page shows and saves it:
// the files the native program keeps, the .zip that holds all of them, and
// its messages placed beside the disks they concern. Pure functions of the
// extraction's result, with no page in them, so that node tests them
// against the native program.
//
//   zipEntries(result)  -> [{ path, data, renamedFrom }]
//   keptFiles(result)   -> per disk: [{ entry, area, fileName, path, written,
//                                       replacedBy, file }]
//   messagesFor(result) -> { image: [text], disks: [[text], ...] }
//
// Names from a disk are Shift-JIS bytes. Where they are shown, they are
// decoded as a terminal shows them: every control character, and every byte
// that is no character, as \xNN.

// Two-byte characters are the decoder's; the single bytes are decoded
// here, as the Shift-JIS of the Web has them, since decoders differ on them
// (node's takes 7F for U+001A and 80 for no character).
const strictShiftJis = new TextDecoder('shift_jis', { fatal: true });

const hex2 = (value) => value.toString(16).padStart(2, '0');
const isControl = (code) => code < 0x20 || (code >= 0x7f && code <= 0x9f);

// Shift-JIS bytes as text: `control(code)` stands for each control
// character and `stray(byte)` for each byte that is no character.
function decodeShiftJis(bytes, control, stray) {
  let text = '';
  for (let at = 0; at < bytes.length;) {
    const byte = bytes[at];
    if (byte <= 0x80) {
      text += isControl(byte) ? control(byte) : String.fromCharCode(byte);
      at += 1;
    } else if (byte >= 0xa1 && byte <= 0xdf) {
      text += String.fromCharCode(0xff61 + byte - 0xa1);  // half-width katakana
      at += 1;
    } else if ((byte <= 0x9f || (byte >= 0xe0 && byte <= 0xfc)) && at + 1 < bytes.length) {
      try {
        text += strictShiftJis.decode(bytes.subarray(at, at + 2));
        at += 2;
      } catch {
        // A second byte that does not complete the first is read again on
        // its own, as the decoder does with an ASCII one.
        text += stray(byte);
        at += 1;
      }
    } else {
      text += stray(byte);
      at += 1;
    }
  }
  return text;
}

// Bytes from a disk as a terminal shows them: every control character, and
// every byte that is no character, as \xNN.
const escape = (byte) => `\\x${hex2(byte)}`;
const shownShiftJis = (bytes) => decodeShiftJis(bytes, escape, escape);

// The file's path in the run's output, as the native program writes it
// ("000/NAME", or "NAME" with one folder for all disks), in bytes kept one
// character each: a key that two files share only when they are one file.
const nativeKey = (file) =>
  `${file.directory}/${String.fromCharCode(...file.name)}`;
const shownPath = (file) =>
  (file.directory ? `${file.directory}/` : '') + shownShiftJis(file.name);

// A name as the .zip holds it: decoded to Unicode, a byte that is no
// Shift-JIS as U+FFFD, and each control character, which archivers and file
// systems refuse or mangle, and '\', which Windows' archivers take for a
// folder, as '_'. Two names may meet here that the native program keeps
// apart ("A\x01" and "A_", bytes FD and FE).
const zipName = (file) =>
  decodeShiftJis(file.name, () => '_', () => '\ufffd').replaceAll('\\', '_');

// Every file the native run keeps, once, with the bytes of its last write,
// in the order each path was first written.
function keptByPath(files) {
  const kept = new Map();
  for (const file of files) {
    const key = nativeKey(file);
    const first = kept.get(key);
    kept.set(key, { first: first?.first ?? file, last: file });
  }
  return kept;
}

// The .zip's entries: every file the native run writes, at the path it
// writes it. Names that meet in the archive are made distinct as the
// native program makes distinct the names that meet on a file system that
// takes them for one: the first written keeps the name, each later one gets
// the first free NAME~2, NAME~3... `renamedFrom` is the native path as
// shown wherever the archive's path differs from it. The folders are the
// run's own ("000/" or none), which the option the run was made with
// decided; `options.diskDirectories` is the page's to pass and changes
// nothing here.
export function zipEntries(result, options = {}) {  // eslint-disable-line no-unused-vars
  const entries = [];
  const taken = new Set();
  for (const { first, last } of keptByPath(result.files).values()) {
    const folder = first.directory ? `${first.directory}/` : '';
    const name = zipName(first);
    let path = folder + name;
    for (let suffix = 2; taken.has(path); ++suffix) path = `${folder}${name}~${suffix}`;
    taken.add(path);
    const shown = shownPath(first);
    entries.push({ path, data: last.data, renamedFrom: path === shown ? null : shown });
  }
  return entries;
}

// Each disk's rows for its table of files, in the order the native run
// meets them: its fixed areas, then its listed entries. A row's `file` is
// what was written (null when nothing was: the report lists the entry, the
// messages say why); `replacedBy` names the later file of the run that took
// its place (the same name again, or with one folder for all disks the
// same name on a later disk), so that the output holds only that one.
export function keptFiles(result) {
  const replacedBy = new Map();  // file -> the next file written at its path
  const lastAt = new Map();
  for (const file of result.files) {
    const key = nativeKey(file);
    const earlier = lastAt.get(key);
    if (earlier) replacedBy.set(earlier, file);
    lastAt.set(key, file);
  }
  const row = (file, entry, area) => {
    const next = file && replacedBy.get(file);
    return {
      entry,
      area,
      fileName: file ? shownShiftJis(file.name) : null,
      path: file ? shownPath(file) : null,
      written: Boolean(file),
      replacedBy: next
        ? { disk: next.disk, entry: next.entry, fileName: shownShiftJis(next.name),
            path: shownPath(next) }
        : null,
      file: file ?? null,
    };
  };
  return result.disks.map((disk) => {
    const own = result.files.filter((file) => file.disk === disk.index);
    const byEntry = new Map(own.filter((file) => file.entry >= 0).map((file) => [file.entry, file]));
    // The fixed areas are written first, each in the order the disk lists
    // them among its areas.
    const areaFiles = own.filter((file) => file.entry < 0);
    return [
      ...areaFiles.map((file, position) => row(file, null, disk.areas[position] ?? null)),
      ...disk.entries.map((entry) => row(byEntry.get(entry.index), entry, null)),
    ];
  });
}

// Every message of the run as a line of text (without its line end, the
// disks' bytes decoded and escaped as a terminal shows them), beside the
// disk it concerns: the disk its text starts with ("000: ...",
// "000/NAME: ..."), or else the disk being extracted when it was given
// ("./NAME: disk 001's entry 0 replaces..."). The rest concern the image:
// what comes before the first disk or after the last, a disk the index ends
// at ("002: the disk's size field is 0...") and the refusal of an image.
export function messagesFor(result) {
  const image = [];
  const disks = result.disks.map(() => []);
  const position = new Map(result.disks.map((disk, at) => [disk.index, at]));
  if (result.verdict != null) return { image: [result.verdict], disks };
  for (const span of result.messageSpans) {
    let bytes = result.messages.subarray(span.start, span.end);
    if (bytes[bytes.length - 1] === 0x0a) bytes = bytes.subarray(0, bytes.length - 1);
    const text = shownShiftJis(bytes);
    const named = /^d88extract: (\d{3})[:/]/.exec(text);
    const at = named ? position.get(Number(named[1])) : position.get(span.disk);
    (at === undefined ? image : disks[at]).push(text);
  }
  return { image, disks };
}
