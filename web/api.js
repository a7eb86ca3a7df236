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
//           from Shift-JIS), data (Uint8Array), disk (its index), entry (the
//           directory entry's index, or -1 for a fixed area) }
// disks     one per disk: { index, name (bytes), mediaType, geometry: { sizeCode,
//           sectorsPerTrack, sectorSize, trackSize }, tracks: 164 lists of sector
//           records [C, H, R, N, data size] in the order the search walks them,
//           entries: [{ index, name, start: [track, sector], end, entrySize, size }],
//           areas: [{ name, track, sector, length }] (the fixed areas saved),
//           reportStart (where the disk's part of `report` starts) }
//
// With options.onFile, each file goes to it as it is written and `files` stays
// empty, so that an output of any size can be streamed.
async function createExtractor(moduleOptions = {}) {
  const module = await createD88Module(moduleOptions);
  const shiftJis = new TextDecoder('shift_jis');
  // The heap grows as needed, and a view taken before may be detached:
  // module.HEAPU8 is always read afresh.
  const take = (pointer, size) => module.HEAPU8.slice(pointer, pointer + size);
  return {
    // The WebAssembly heap's size in bytes, for callers that watch memory.
    heapSize: () => module.HEAPU8.length,
    async extract(bytes, options = {}) {
      const files = [];
      module.onFileWritten = (directory, name, data, disk, entry) => {
        const file = { directory, name, displayName: shiftJis.decode(name), data, disk, entry };
        if (options.onFile) options.onFile(file);
        else files.push(file);
      };
      const imageName = new TextEncoder().encode(`${options.name ?? 'image.d88'}\0`);
      const namePointer = module._malloc(imageName.length);
      module.HEAPU8.set(imageName, namePointer);
      // Taking the image's buffer may grow the heap: the view is read after.
      const imagePointer = module._d88_image_buffer(bytes.length);
      module.HEAPU8.set(bytes, imagePointer);
      try {
        const status = module._d88_extract(options.diskDirectories === false ? 0 : 1, namePointer);
        const report = take(module._d88_report(), module._d88_report_size());
        const messages = take(module._d88_messages(), module._d88_messages_size());
        const json = (pointer, size) => JSON.parse(new TextDecoder().decode(take(pointer, size)));
        const disks = json(module._d88_disks(), module._d88_disks_size());
        for (const disk of disks) {
          disk.name = Uint8Array.from(disk.name);
          for (const entry of disk.entries) entry.name = Uint8Array.from(entry.name);
        }
        const messageSpans = json(module._d88_message_spans(), module._d88_message_spans_size())
          .map(([start, length, disk]) => ({ start, end: start + length, disk }));
        // The refusal holds the image's name as the user gave it (UTF-8),
        // not a disk's bytes.
        const verdict = status === 1 && disks.length === 0
          ? new TextDecoder().decode(messages).replace(/\n$/, '') : null;
        return { status, report, messages, messageSpans, verdict, files, disks };
      } finally {
        module._free(namePointer);
        module._d88_release();
        module.onFileWritten = null;
      }
    },
  };
}
