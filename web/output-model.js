// What a run of the module (api.js) leaves, as the page shows and saves it:
// the files the native program keeps, the .zip that holds all of them, and
// its messages placed beside the disks they concern. Pure functions of the
// extraction's result, with no page in them, so that node tests them
// against the native program.
//
//   zipEntries(result)  -> [{ path, data, renamedFrom }]
//   keptFiles(result)   -> per disk: [{ entry, area, fileName, path, written,
//                                       replacedBy, file }]
//   messagesFor(result, { japanese }) -> { image: [text], disks: [[text], ...] }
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
const folderOf = (file) => (file.directory ? `${file.directory}/` : '');
const shownPath = (file) => folderOf(file) + shownShiftJis(file.name);

// A name as every file system takes it, for a .zip that may be unpacked
// anywhere, by the Windows program's rules: '\', which Windows' archivers
// take for a folder, the characters Windows refuses (/ : * ? " < > |) and
// control characters, which archivers and file systems refuse or mangle,
// as '_'; trailing spaces and dots dropped, as Windows drops them; "." and
// ".." as "_" and "__", and an empty name as "_"; and a device name (CON,
// NUL, COM1...), in any case and with any extension, after a '_', as
// Windows would write CON to the screen and NUL nowhere.
const DEVICE_NAME = /^(con|prn|aux|nul|conin\$|conout\$|com[0-9\u00b9\u00b2\u00b3]|lpt[0-9\u00b9\u00b2\u00b3])(\..*)?$/i;
export function portableName(name) {
  if (name === '.' || name === '..') return name.replaceAll('.', '_');
  const kept = name.replace(/[\u0000-\u001f\u007f\\/:*?"<>|]/g, '_').replace(/[. ]+$/, '');
  if (!kept) return '_';
  return DEVICE_NAME.test(kept) ? `_${kept}` : kept;
}

// A name as the .zip holds it: decoded to Unicode, a byte that is no
// Shift-JIS as U+FFFD, each control character as '_', and then as every
// file system takes it. Two names may meet here that the native program
// keeps apart ("A\x01" and "A_", bytes FD and FE, "END." and "END").
const zipName = (file) => portableName(decodeShiftJis(file.name, () => '_', () => '\ufffd'));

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
// takes them for one: the first keeps the name, each later one gets the
// first free NAME~2, NAME~3... A name the .zip holds as the native run
// wrote it comes first, so that a name made for another file ("A?" as
// "A_") never takes it from the file that has it ("A_"). Names that differ
// only in the case of their letters meet too: the .zip is unpacked on
// Windows and macOS, whose file systems take "ABC" and "abc" for one file.
// `renamedFrom` is the native path as
// shown wherever the archive's path differs from it. The folders are the
// run's own ("000/" or none), which the option the run was made with
// decided; `options.diskDirectories` is the page's to pass and changes
// nothing here.
export function zipEntries(result, options = {}) {  // eslint-disable-line no-unused-vars
  const files = [...keptByPath(result.files).values()].map(({ first, last }) => {
    const folder = first.directory ? `${first.directory}/` : '';
    return { folder, name: zipName(first), shown: shownPath(first), data: last.data, path: null };
  });
  const taken = new Set();  // in lower case
  for (const file of files) {
    const path = file.folder + file.name;
    if (path === file.shown && !taken.has(path.toLowerCase())) {
      file.path = path;
      taken.add(path.toLowerCase());
    }
  }
  for (const file of files) {
    if (file.path) continue;
    let path = file.folder + file.name;
    for (let suffix = 2; taken.has(path.toLowerCase()); ++suffix) path = `${file.folder}${file.name}~${suffix}`;
    file.path = path;
    taken.add(path.toLowerCase());
  }
  return files.map(({ path, shown, data }) => ({ path, data, renamedFrom: path === shown ? null : shown }));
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
    const fileName = file ? shownShiftJis(file.name) : null;
    const nextName = next ? shownShiftJis(next.name) : null;
    return {
      entry,
      area,
      fileName,
      path: file ? folderOf(file) + fileName : null,
      written: Boolean(file),
      replacedBy: next
        ? { disk: next.disk, entry: next.entry, fileName: nextName, path: folderOf(next) + nextName }
        : null,
      file: file ?? null,
    };
  };
  // Each disk's files, in the order written: the fixed areas (entry -1),
  // then the entries'.
  const filesOfDisk = new Map(result.disks.map((disk) => [disk.index, []]));
  for (const file of result.files) filesOfDisk.get(file.disk)?.push(file);
  return result.disks.map((disk) => {
    const own = filesOfDisk.get(disk.index);
    const byEntry = new Map();
    const areaFiles = [];
    for (const file of own) {
      if (file.entry >= 0) byEntry.set(file.entry, file);
      else areaFiles.push(file);
    }
    // The fixed areas are written first, each in the order the disk lists
    // them among its areas.
    return [
      ...areaFiles.map((file, position) => row(file, null, disk.areas[position] ?? null)),
      ...disk.entries.map((entry) => row(byEntry.get(entry.index), entry, null)),
    ];
  });
}

// Who wrote a file, as the messages name it: "entry 2", "the fixed area",
// "disk 000's entry 2", "disk 000's fixed area"; and whose a name is:
// "entry 2's", "a fixed area's", "disk 001's entry 2", "another file's
// second name".
function whoInJapanese(who) {
  const [, disk, rest] = /^(?:disk (\d{3})'s )?(.*)$/.exec(who);
  const what = [
    [/^entry (\d+)(?:'s)?$/, 'エントリ $1'],
    [/^(?:the |a )?fixed area(?:'s)?$/, '固定領域'],
    [/^another file's second name$/, '別のファイルの別名'],
  ].find(([pattern]) => pattern.test(rest));
  if (!what) return null;
  const named = rest.replace(...what);
  return disk ? `ディスク ${disk} の${named}` : named;
}

// A space between a number or a Latin letter and the Japanese after it.
const gap = (text) => (/[\x21-\x7e]$/.test(text) ? ' ' : '');

// Why an entry's file is not on the disk.
const WHY_NOT_ON_DISK = [
  [/^its last sector (.. ..) comes before its first (.. ..)$/, '最後のセクタ $1 が最初のセクタ $2 より前にあります'],
  [/^its sectors \((\d+) of size code (\d+)\) give it no size a file can have$/,
   'セクタ（サイズコード $2 のもの $1 個）ではファイルが取れる大きさになりません'],
  [/^its first sector (.. ..) is not on the disk$/, '最初のセクタ $1 がディスクにありません'],
  [/^its first sector (.. ..) holds only (\d+) bytes$/, '最初のセクタ $1 には $2 バイトしかありません'],
];
const NOT_AN_IMAGE = [
  [/^it is shorter than a disk header, 688 bytes$/, 'ディスクヘッダーの 688 バイトより短い'],
  [/^its first disk's size field is (\d+), less than the 688 bytes of a disk header$/,
   '最初のディスクのサイズ欄が $1 で、ディスクヘッダーの 688 バイトより小さい'],
];
const translated = (table, text) => {
  for (const [pattern, japanese] of table) if (pattern.test(text)) return text.replace(pattern, japanese);
  return null;
};

// The messages an extraction in memory can give, each as a pattern of the
// text after "d88extract: " and its Japanese. Names and paths are kept as
// they are; a pattern takes them greedily, so a name holding ": " or a
// quote still matches. Each Japanese text is a string for replace, or a
// function of the match.
const MESSAGES_IN_JAPANESE = [
  [/^(\d{3}): the sector records of track 1 could not be read: the disk's files are not written$/,
   '$1: トラック 1 のセクタレコードが読めません。このディスクのファイルは書き出していません'],
  [/^(\d{3}): track 1 holds no sector: the disk has no directory$/,
   '$1: トラック 1 にセクタがありません。このディスクにはディレクトリがありません'],
  [/^(\d{3}): the start of the directory could not be read: the disk's system areas, if any, are not written$/,
   '$1: ディレクトリの先頭が読めません。システム領域があっても書き出していません'],
  [/^(\d{3}): the directory could not be read from entry (\d+) on: the files it lists there are not written$/,
   '$1: ディレクトリがエントリ $2 から先は読めません。そこに載っているファイルは書き出していません'],
  [/^(\d{3}): directory entry (\d+) could not be read: its file is not written$/,
   '$1: ディレクトリのエントリ $2 が読めません。そのファイルは書き出していません'],
  [/^(\d{3}): (\d+) of (\d+) listed entries written, (\d+) not on the disk: the disk may hold another file system$/,
   '$1: 載っている $3 個のエントリのうち $2 個を書き出しました。$4 個はディスクにありません。別のファイルシステムのディスクかもしれません'],
  [/^(\d{3}): entry (\d+) "(.*)": (.*); not written$/, (_, disk, entry, name, why) => {
    const reason = translated(WHY_NOT_ON_DISK, why);
    return reason && `${disk}: エントリ ${entry} "${name}": ${reason}。書き出していません`;
  }],
  [/^(\d{3}): (entry \d+|area) "(.*)": its first sector could not be read; not written$/,
   (_, disk, what, name) => `${disk}: ${what === 'area' ? '領域' : whoInJapanese(what)} "${name}": ` +
     '最初のセクタが読めません。書き出していません'],
  [/^(\d{3}): the image ends (\d+) bytes? before this disk does$/,
   '$1: イメージがこのディスクの終わりより $2 バイト手前で終わっています'],
  [/^(\d{3}): the disk's size field is (\d+), less than its own 688-byte header; the image is taken to end there$/,
   '$1: ディスクのサイズ欄が $2 で、688 バイトのヘッダーより小さいため、イメージはここで終わるものとしました'],
  [/^(\d{3}): the image ends (\d+) bytes into this disk's header, whose size field is (\d+): the image is cut short and the disk is not read$/,
   '$1: イメージがこのディスクのヘッダーの $2 バイト目で終わっています（サイズ欄は $3）。イメージが途中で切れているため、このディスクは読んでいません'],
  [/^the image goes on (\d+) bytes after disk (\d{3}); only (\d+) disks are read$/,
   'イメージはディスク $2 の後にも $1 バイト続いています。読むのは $3 枚までです'],
  [/^the image goes on after disk (\d{3}); only (\d+) disks are read$/,
   'イメージはディスク $1 の後にも続いています。読むのは $2 枚までです'],
  [/^the last (\d+) bytes? of the image, fewer than a disk header, (?:were|was) not read$/,
   'イメージの最後の $1 バイトはディスクヘッダーに満たないため、読んでいません'],
  [/^(.*): (entry \d+|area) "(.*)" written as "(.*)"(?: \("(.*)" is (.*)\))?$/,
   (_, where, what, name, written, taken, whose) => {
     const owner = taken === undefined ? '' : whoInJapanese(whose);
     return owner !== null && `${where}: ${what === 'area' ? '領域' : whoInJapanese(what)} "${name}" を ` +
       `"${written}" として書き出しました` + (owner ? `（"${taken}" は ${owner}${gap(owner)}の名前です）` : '');
   }],
  [/^(.*): (.*) replaces (.*)$/, (_, path, writer, replaced) => {
    const [by, of] = [whoInJapanese(writer), whoInJapanese(replaced)];
    return by && of && `${path}: ${by}${gap(by)}が ${of}${gap(of)}を置き換えました`;
  }],
  [/^(.*): (\d+) bytes? could not be read; zeros stand in for (?:them|it)$/,
   '$1: $2 バイトが読めません。代わりにゼロを入れました'],
  [/^(.*): (\d+) bytes? could not be read; the file already there was kept$/,
   '$1: $2 バイトが読めません。すでにあったファイルをそのまま残しました'],
  [/^(\d{3}): the disk's media type could not be read: the disk's system areas, if any, are not written$/,
   '$1: ディスクのメディア種別が読めません。システム領域があっても書き出していません'],
  [/^(\d{3}): the disk's header could not be read whole; unknown: (.*)$/,
   '$1: ディスクのヘッダーの一部が読めません。不明な項目: $2'],
  [/^(\d{3}): the size field of the disk's header could not be read \((.*)\): the (\d+) bytes of the image from there on are not read$/,
   '$1: ディスクのヘッダーのサイズ欄が読めません（$2）。そこから先の $3 バイトは読んでいません'],
  [/^(\d{3}): the size field of the disk's header could not be read \((.*)\): the rest of the image is not read$/,
   '$1: ディスクのヘッダーのサイズ欄が読めません（$2）。そこから先は読んでいません'],
  [/^(\d{3}): cannot read the image: (.*)$/, '$1: イメージが読めません: $2'],
  [/^(.*): run of sectors broke after (\d+) bytes; (\d+) bytes written$/,
   '$1: セクタの並びが $2 バイトで途切れました。$3 バイトを書き出しました'],
  [/^(.*): entry (\d+) has an empty name; not written$/, '$1: エントリ $2 は名前が空です。書き出していません'],
  [/^(.*): not a D88 disk image \((.*)\)$/, (_, image, why) => {
    const reason = translated(NOT_AN_IMAGE, why);
    return reason && `${image}: D88 ディスクイメージではありません（${reason}ため）`;
  }],
];

// A message in Japanese, or null where it has none.
function inJapanese(line) {
  const prefix = 'd88extract: ';
  if (!line.startsWith(prefix)) return null;
  const text = line.slice(prefix.length);
  for (const [pattern, japanese] of MESSAGES_IN_JAPANESE) {
    const match = pattern.exec(text);
    if (!match) continue;
    const result = typeof japanese === 'function' ? japanese(...match) : text.replace(pattern, japanese);
    if (result) return prefix + result;
  }
  return null;
}

// Every message of the run as a line of text (without its line end, the
// disks' bytes decoded and escaped as a terminal shows them), beside the
// disk it concerns: the disk its text starts with ("000: ...",
// "000/NAME: ..."), or else the disk being extracted when it was given
// ("./NAME: disk 001's entry 0 replaces..."). The rest concern the image:
// what comes before the first disk or after the last, a disk the index ends
// at ("002: the disk's size field is 0...") and the refusal of an image.
// With `japanese`, each message the page can meet is in Japanese; any other
// stays the native text, which a second call without it always gives.
export function messagesFor(result, { japanese = false } = {}) {
  const language = (line) => (japanese ? inJapanese(line) ?? line : line);
  const image = [];
  const disks = result.disks.map(() => []);
  const position = new Map(result.disks.map((disk, at) => [disk.index, at]));
  if (result.verdict != null) return { image: [language(result.verdict)], disks };
  for (const span of result.messageSpans) {
    let bytes = result.messages.subarray(span.start, span.end);
    if (bytes[bytes.length - 1] === 0x0a) bytes = bytes.subarray(0, bytes.length - 1);
    const text = shownShiftJis(bytes);
    const named = /^d88extract: (\d{3})[:/]/.exec(text);
    const at = named ? position.get(Number(named[1])) : position.get(span.disk);
    (at === undefined ? image : disks[at]).push(language(text));
  }
  return { image, disks };
}
