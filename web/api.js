// The module's interface, appended to the Emscripten module (createD88Module):
//
//   const extractor = await createExtractor();
//   const { status, report, messages, files, disks } =
//       await extractor.extract(bytes, { diskDirectories: true, name: 'game.d88' });
//
// status    the native program's exit status
// report    Uint8Array: the bytes the native program writes to standard output
// messages  Uint8Array: the bytes it writes to standard error
// messageSpans  one per message, in order: { start, end } (its bytes in
//           `messages`, the line end included; a disk's name may hold a line
//           end, so lines alone do not tell) and disk (the index of the disk
//           being extracted when it was given, or -1 before the first or
//           after the last)
// verdict   null, or the message's text (without its line end) when the
//           native program refuses the bytes as no D88 image at all: status
//           1 and nothing extracted
// files     in the order written: { directory ("000"... or ""), name (Uint8Array:
//           the name's bytes as the Linux build writes them), displayName (decoded
//           from Shift-JIS), size (its length in bytes), data (Uint8Array, or
//           null in a listing run), disk (its index), entry (the directory
//           entry's index, or -1 for a fixed area) }
// disks     one per disk: { index, name (bytes), mediaType, geometry: { sizeCode,
//           sectorsPerTrack, sectorSize, trackSize }, entries: [{ index, name,
//           start: [track, sector], end, entrySize, size }], areas: [{ name,
//           track, sector, length }] (the fixed areas saved), reportStart (where
//           the disk's part of `report` starts), sectors (Int32Array: where
//           each track's sector records start, in records, for tracks 0 to 163
//           and then the end, followed by 5 integers per record, C, H, R, N and
//           data size, in the order the search walks them; sectorRecords(disk,
//           track) lists them) }
//
// Options:
//   listing        true: a listing run, which decides, reports and says all
//                  an extraction does, files, names and sizes included, and
//                  copies no file's data out of the module (data: null).
//                  What the native program's -l does, and as fast; a second
//                  run without it on the same bytes and options hands over
//                  the same files, in the same order, with their data.
//   onFile(file)   each file as it is written, and `files` stays empty, so
//                  that an output of any size can be streamed;
//   onFiles(bytes, records)  instead, each batch of files as the module
//                  hands it over (filesOfBatch(bytes, records) makes them
//                  files), for a caller that passes them on whole;
//   onDisk(disk)   each disk once it is done, after its files.
// A file's data and name are views of its batch's buffer.
async function createExtractor(moduleOptions = {}) {
  const module = await createD88Module(moduleOptions);
  // The heap grows as needed, and a view taken before may be detached:
  // module.HEAPU8 is always read afresh.
  const take = (pointer, size) => module.HEAPU8.slice(pointer, pointer + size);
  return {
    // The WebAssembly heap's size in bytes, for callers that watch memory.
    heapSize: () => module.HEAPU8.length,
    async extract(bytes, options = {}) {
      const files = [];
      const disks = [];
      module.onFiles = options.onFiles ?? ((batch, records) => {
        for (const file of filesOfBatch(batch, records)) {
          if (options.onFile) options.onFile(file);
          else files.push(file);
        }
      });
      module.onDisk = (json, entries, sectors, names) => {
        const disk = diskOf(json, entries, sectors, names);
        disks.push(disk);
        options.onDisk?.(disk);
      };
      const imageName = new TextEncoder().encode(`${options.name ?? 'image.d88'}\0`);
      const namePointer = module._malloc(imageName.length);
      module.HEAPU8.set(imageName, namePointer);
      // Taking the image's buffer may grow the heap: the view is read after.
      const imagePointer = module._d88_image_buffer(bytes.length);
      module.HEAPU8.set(bytes, imagePointer);
      try {
        const status = module._d88_extract(options.diskDirectories === false ? 0 : 1, namePointer,
                                           options.listing ? 1 : 0);
        const report = take(module._d88_report(), module._d88_report_size());
        const messages = take(module._d88_messages(), module._d88_messages_size());
        const messageSpans = JSON.parse(new TextDecoder().decode(
          take(module._d88_message_spans(), module._d88_message_spans_size())))
          .map(([start, length, disk]) => ({ start, end: start + length, disk }));
        // The refusal holds the image's name as the user gave it (UTF-8),
        // not a disk's bytes.
        const verdict = status === 1 && disks.length === 0
          ? new TextDecoder().decode(messages).replace(/\n$/, '') : null;
        return { status, report, messages, messageSpans, verdict, files, disks };
      } finally {
        module._free(namePointer);
        module._d88_release();
        module.onFiles = null;
        module.onDisk = null;
      }
    },
  };
}

// A disk as the module hands it over: its JSON, its entries (9 integers
// each: index, first track and sector, last track and sector, the length
// recorded, the size written, and where its name lies in `names`), its
// sector records and its entries' names, of which each entry's is a view.
function diskOf(json, entries, sectors, names) {
  const disk = JSON.parse(json);
  disk.name = Uint8Array.from(disk.name);
  disk.entries = [];
  for (let at = 0; at < entries.length; at += 9) {
    disk.entries.push({ index: entries[at], name: names.subarray(entries[at + 7], entries[at + 7] + entries[at + 8]),
                        start: [entries[at + 1], entries[at + 2]], end: [entries[at + 3], entries[at + 4]],
                        entrySize: entries[at + 5], size: entries[at + 6] });
  }
  disk.sectors = sectors;
  return disk;
}

// The files of a batch: `records` holds 8 integers per file, where its
// directory, name and data lie in `bytes` (start and length of each; the
// data's start is -1 in a listing run, which hands over no data), its disk
// and its entry.
const batchShiftJis = new TextDecoder('shift_jis');
function filesOfBatch(bytes, records) {
  const files = [];
  let directory = '';
  let directoryKey = -1;
  for (let at = 0; at < records.length; at += 8) {
    // The files of a directory share its bytes in a batch: decoded once.
    const key = records[at];
    if (key !== directoryKey) {
      directoryKey = key;
      directory = String.fromCharCode(...bytes.subarray(records[at], records[at] + records[at + 1]));
    }
    const name = bytes.subarray(records[at + 2], records[at + 2] + records[at + 3]);
    const size = records[at + 5];
    files.push({ directory, name, displayName: batchShiftJis.decode(name), size,
                 data: records[at + 4] < 0 ? null : bytes.subarray(records[at + 4], records[at + 4] + size),
                 disk: records[at + 6], entry: records[at + 7] });
  }
  return files;
}

// Track `track`'s sector records on `disk`: [[C, H, R, N, data size], ...].
function sectorRecords(disk, track) {
  const { sectors } = disk;
  const records = [];
  for (let i = sectors[track]; i < sectors[track + 1]; ++i) {
    const at = 165 + 5 * i;
    records.push([sectors[at], sectors[at + 1], sectors[at + 2], sectors[at + 3], sectors[at + 4]]);
  }
  return records;
}
