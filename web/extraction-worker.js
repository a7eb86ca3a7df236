// The page's worker: the reading of images, their extraction and the
// making of the .zip, off the page's thread, so that the page paints and
// answers whatever the image.
// bundle.mjs joins fflate, the module (createExtractor) and this file into
// one script that the page starts from a Blob; web/page/extraction.js is
// the other side.
//
// From the page, each with the id of its task:
//   { type: 'read', id, file }               a File to read
//   { type: 'extract', id, bytes, name, diskDirectories }  bytes transferred
//   { type: 'shown', id }                   the listing is on the page: the
//                                           files' data may come
//   { type: 'zip', id }                     a .zip begins
//   { type: 'zip-add', id, entries }        [{ path, data }], in order
//   { type: 'zip-end', id }
//   { type: 'archive', id, name, bytes }    a .zip or .gz to open, bytes
//                                           transferred
//   { type: 'archive-next', id }            the page is done with the item
//                                           it was given: the next one
//   { type: 'archive-stop', id }            the page wants no more
// To the page:
//   { type: 'ready' }                       the module is compiled
//   { type: 'read-progress', id, fraction }, then { type: 'read-done', id,
//   bytes }                                 the file's bytes
// An extraction is two runs of the module on the same bytes, one task:
// the listing run, which copies no file's data out of the module and tells
// the page all its table needs, as fast as the native program lists; then
// the run that hands over the data, which the page attaches to the files
// it already shows, in the order written. The second run waits until the
// page says it has painted the table: run beside it on two busy cores, it
// made the table come a fifth later.
//   { type: 'files', id, batches }          [{ bytes, records }]: batches of
//                                           files without data (api.js's
//                                           onFiles, listing)
//   { type: 'disk', id, disk }              a disk, once its files are out
//   { type: 'listed', id, result }          the rest of the listing's result
//   { type: 'data', id, batches }           the same files again, with data
//   { type: 'done', id, bytes }             the data are all out, and the
//                                           image's bytes given back
//   { type: 'zip-added', id }               the entries sent are compressed
//   { type: 'zip-done', id, zip }           the .zip, a Blob
//   { type: 'archive-progress', id, fraction }
//   { type: 'archive-item', id, item }      what archive.js's readArchive
//                                           yielded (an image's bytes
//                                           transferred); the next is
//                                           unpacked when the page asks
//   { type: 'archive-done', id }            nothing more in the archive
//   { type: 'failed', id, name, message, bytes }
// Buffers are transferred both ways, never copied, except the files sent
// to the .zip, which the page keeps.

// WebAssembly memory grows and never shrinks: after an image that needed
// more than this, the module is let go and its memory with it, and the next
// image starts a fresh one (a few milliseconds).
const HEAP_KEPT = 64 * 1024 * 1024;

// Files are sent to the page once this many bytes of them are waiting.
const FILES_SENT_BYTES = 8 * 1024 * 1024;

let extractorPromise = null;
const zips = new Map();  // id -> fflate.Zip
const shown = new Map();  // id -> what resolves once the page shows the listing
const archives = new Map();  // id -> the archive's items (readArchive's generator)

const send = (message, transfer = []) => postMessage(message, transfer);

async function extract({ id, bytes, name, diskDirectories }) {
  extractorPromise ??= createExtractor();
  let extractor;
  try {
    extractor = await extractorPromise;
  } catch (error) {
    extractorPromise = null;  // the next image tries again
    throw error;
  }
  // The module's batches go to the page a few megabytes at a time: a
  // message costs the page a task, whatever it carries.
  let batches = [];
  let batchBytes = 0;
  let type = 'files';
  const sendFiles = () => {
    if (!batches.length) return;
    send({ type, id, batches }, batches.flatMap((batch) => [batch.bytes.buffer, batch.records.buffer]));
    batches = [];
    batchBytes = 0;
  };
  const onFiles = (batch, records) => {
    batches.push({ bytes: batch, records });
    batchBytes += batch.length;
    if (batchBytes >= FILES_SENT_BYTES) sendFiles();
  };
  try {
    const listed = await extractor.extract(bytes, {
      name,
      diskDirectories,
      listing: true,
      onFiles,
      onDisk: (disk) => {
        sendFiles();
        const names = disk.entries.length ? [disk.entries[0].name.buffer] : [];
        send({ type: 'disk', id, disk }, [disk.sectors.buffer, ...names]);
      },
    });
    sendFiles();
    // The report and the messages are copied, not lent: the second run's
    // are compared with them.
    const { status, report, messages, messageSpans, verdict } = listed;
    const pageShows = new Promise((resolve) => shown.set(id, resolve));
    send({ type: 'listed', id, result: { status, report, messages, messageSpans, verdict } });
    await pageShows;
    type = 'data';
    const written = await extractor.extract(bytes, { name, diskDirectories, onFiles });
    sendFiles();
    // The same bytes and options make the same run: one that differs is a
    // fault, and its files are not given for the listing's.
    for (const [what, a, b] of [['status', status, written.status], ['report', report, written.report],
                                ['messages', messages, written.messages]]) {
      if (!sameValue(a, b)) throw new Error(`the extraction's ${what} differs from the listing's`);
    }
    send({ type: 'done', id, bytes }, [bytes.buffer]);
  } finally {
    shown.delete(id);
    if (extractor.heapSize() > HEAP_KEPT) extractorPromise = null;
  }
}

function sameValue(a, b) {
  if (typeof a === 'number') return a === b;
  return a.length === b.length && a.every((byte, i) => byte === b[i]);
}

// A file's bytes, read straight into one buffer, with the progress told
// at each whole percent. Every new buffer costs the memory it takes its
// first touch, so nothing is read into another first where the browser
// lets a reader fill a buffer it is given.
const READ_PIECE_BYTES = 4 * 1024 * 1024;
async function read({ id, file }) {
  let told = -1;
  const progress = (at, size) => {
    const percent = Math.floor((100 * at) / size);
    if (percent === told) return;
    told = percent;
    send({ type: 'read-progress', id, fraction: at / size });
  };
  const image = await readInto(file, progress);
  send({ type: 'read-done', id, bytes: image }, [image.buffer]);
}

async function readInto(file, progress) {
  const size = file.size;
  let reader = null;
  try {
    reader = file.stream().getReader({ mode: 'byob' });
  } catch {
    // a stream that fills no given buffer: read in pieces below
  }
  let buffer = new ArrayBuffer(size);
  let at = 0;
  if (reader) {
    while (at < size) {
      // The buffer goes to the reader and comes back with the bytes in it.
      const { done, value } = await reader.read(new Uint8Array(buffer, at, Math.min(READ_PIECE_BYTES, size - at)));
      if (done) break;
      buffer = value.buffer;
      at += value.byteLength;
      progress(at, size);
    }
    reader.releaseLock();
  } else {
    const bytes = new Uint8Array(buffer);
    while (at < size) {
      const piece = new Uint8Array(await file.slice(at, at + READ_PIECE_BYTES).arrayBuffer());
      if (!piece.length) break;
      bytes.set(piece, at);
      at += piece.length;
      progress(at, size);
    }
  }
  // A file that shrank while it was read: what was read is the image.
  return at === size ? new Uint8Array(buffer) : new Uint8Array(buffer.slice(0, at));
}

// The browser's own inflater, where it takes raw deflate (Chrome 103,
// Firefox 113, Safari 16.4), unpacks an archive about twice as fast as
// fflate's; older browsers get fflate's.
const platformInflates = (() => {
  try {
    return typeof DecompressionStream === 'function' && Boolean(new DecompressionStream('deflate-raw'));
  } catch {
    return false;
  }
})();

// An archive is unpacked one item ahead of the page and no further: the
// page extracts each image before it asks for the next, so that only one
// image unpacked is held at a time, as when the page unpacked it itself,
// and the unpacking does not take the cores from the extraction.
function openArchive({ id, name, bytes }) {
  const items = readArchive(name, bytes, {
    fflate: platformInflates ? null : fflate,
    onProgress: (fraction) => send({ type: 'archive-progress', id, fraction }),
  });
  archives.set(id, items);
  return nextOfArchive(id);
}

async function nextOfArchive(id) {
  const items = archives.get(id);
  if (!items) return;
  let next;
  try {
    next = await items.next();
  } catch (error) {
    archives.delete(id);
    throw error;
  }
  if (next.done) {
    archives.delete(id);
    send({ type: 'archive-done', id });
    return;
  }
  const item = next.value;
  if (item.type !== 'image') {
    send({ type: 'archive-item', id, item });
    return;
  }
  // Only a buffer that is all the image is transferred as it is: a stored
  // member's bytes may be a view of the archive's.
  const { bytes } = item;
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
  send({ type: 'archive-item', id, item: { ...item, bytes: whole } }, [whole.buffer]);
}

function zipAdd({ id, entries }) {
  const zip = zips.get(id);
  for (const { path, data } of entries) {
    const file = new fflate.ZipDeflate(path, { level: 6 });
    zip.add(file);
    file.push(data, true);
  }
  send({ type: 'zip-added', id });
}

// The module is compiled as soon as the worker starts, before the first
// image comes, and runs once on an image of its own (warm-up-image.js
// says why): a person choosing a file takes longer than this.
async function startExtractor() {
  const extractor = await createExtractor();
  try {
    const image = warmUpImage();
    const quiet = { onFiles: () => {}, onDisk: () => {} };
    await extractor.extract(image, { ...quiet, listing: true });
    await extractor.extract(image, quiet);
  } catch {
    // only time lost: the image a person chooses runs as it would have
  }
  return extractor;
}
extractorPromise = startExtractor();
extractorPromise.then(() => send({ type: 'ready' }), () => { extractorPromise = null; });

onmessage = async ({ data: message }) => {
  const { id } = message;
  try {
    switch (message.type) {
      case 'read':
        await read(message);
        break;
      case 'extract':
        await extract(message);
        break;
      case 'shown':
        shown.get(id)?.();
        break;
      case 'zip': {
        // The pieces become a Blob here: made on the page, it held the
        // page while every byte was copied.
        const pieces = [];
        zips.set(id, new fflate.Zip((error, piece, final) => {
          if (error) {
            zips.delete(id);
            send({ type: 'failed', id, name: error.name, message: error.message });
            return;
          }
          pieces.push(piece);
          if (final) {
            zips.delete(id);
            send({ type: 'zip-done', id, zip: new Blob(pieces, { type: 'application/zip' }) });
          }
        }));
        break;
      }
      case 'archive':
        await openArchive(message);
        break;
      case 'archive-next':
        await nextOfArchive(id);
        break;
      case 'archive-stop': {
        const items = archives.get(id);
        archives.delete(id);
        await items?.return();
        break;
      }
      case 'zip-add':
        if (zips.has(id)) zipAdd(message);
        break;
      case 'zip-end':
        zips.get(id)?.end();
        break;
      default:
        throw new Error(`no task ${message.type}`);
    }
  } catch (error) {
    zips.delete(id);
    // The image's bytes go back even then, unless they were transferred.
    const bytes = message.type === 'extract' && message.bytes.buffer.byteLength ? message.bytes : null;
    send({ type: 'failed', id, name: error?.name ?? 'Error', message: error?.message ?? String(error), bytes },
      bytes ? [bytes.buffer] : []);
  }
};
