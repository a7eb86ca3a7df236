// The one door between the page and the extraction: the page hands it a
// file to read, an image's bytes to extract, getting back the run's result
// (api.js: status, report, messages, files, disks), and files to zip. All
// of it runs in a worker (web/extraction-worker.js, started from the Blob of
// its source that the page carries), so that the page's thread only sends
// and receives: the image's bytes go there and back and the files come
// without a copy, and the .zip comes as a Blob.

let worker = null;
let nextId = 1;
const tasks = new Map();  // id -> handler of the worker's messages for it

function failure({ name, message }) {
  const error = name === 'RangeError' ? new RangeError(message) : new Error(message);
  if (name !== 'RangeError') error.name = name ?? 'Error';
  return error;
}

// The worker, started on first use and again after it failed.
function theWorker() {
  if (worker) return worker;
  const url = URL.createObjectURL(new Blob([extractionWorkerSource], { type: 'text/javascript' }));
  const started = new Worker(url);
  started.onmessage = ({ data }) => {
    // The page says when its worker is ready, for the tests that time it.
    if (data.type === 'ready') document.body.dataset.extractorReady = '';
    else tasks.get(data.id)?.(data);
  };
  // A worker that dies takes its tasks with it: each is told, and the next
  // task starts a new one.
  started.onerror = (event) => {
    event.preventDefault();
    if (worker === started) worker = null;
    started.terminate();
    URL.revokeObjectURL(url);
    const error = new Error(event.message || 'the extraction stopped');
    for (const handle of [...tasks.values()]) handle({ type: 'failed', name: 'Error', message: error.message });
  };
  worker = started;
  return worker;
}

// The worker starts, and compiles the module, while the page waits for an
// image: the first one is then extracted as soon as it is read. A worker
// that cannot start now is tried again with the image.
const warm = () => {
  try {
    theWorker();
  } catch {
    // said when an image needs it
  }
};
if (typeof requestIdleCallback === 'function') requestIdleCallback(warm, { timeout: 1000 });
else setTimeout(warm, 0);

// Sends a task and hands the worker's answers to `handle` until it says
// the task is over (handle returns true). Returns the task's id and the
// worker that runs it.
function task(message, transfer, handle) {
  const id = nextId++;
  const running = theWorker();
  tasks.set(id, (answer) => {
    if (handle(answer)) tasks.delete(id);
  });
  running.postMessage({ ...message, id }, transfer);
  return { id, running };
}

// The bytes of `file` (a File), read in the worker a piece at a time;
// onProgress(fraction) as they come. The bytes come over without a copy.
export function readImageFile(file, onProgress) {
  return new Promise((resolve, reject) => {
    try {
      task({ type: 'read', file }, [], (answer) => {
        switch (answer.type) {
          case 'read-progress':
            onProgress(answer.fraction);
            return false;
          case 'read-done':
            resolve(answer.bytes);
            return true;
          default:
            reject(failure(answer));
            return true;
        }
      });
    } catch (error) {
      reject(error);
    }
  });
}

// The files of a batch as the module hands them over (api.js's
// filesOfBatch, which the page does not load): `records` holds 8 integers
// per file, where its directory, name and data lie in `bytes` (start and
// length of each), its disk and its entry.
const shiftJis = new TextDecoder('shift_jis');
function filesOfBatch(bytes, records, into) {
  let directory = '';
  let directoryStart = -1;
  for (let at = 0; at < records.length; at += 8) {
    if (records[at] !== directoryStart) {
      directoryStart = records[at];
      directory = String.fromCharCode(...bytes.subarray(records[at], records[at] + records[at + 1]));
    }
    const name = bytes.subarray(records[at + 2], records[at + 2] + records[at + 3]);
    into.push({ directory, name, displayName: shiftJis.decode(name),
                data: bytes.subarray(records[at + 4], records[at + 4] + records[at + 5]),
                disk: records[at + 6], entry: records[at + 7] });
  }
}

// Extracts `bytes` (a Uint8Array) and resolves to the run's result, with
// `bytes`, the image's bytes given back: they are lent to the worker and
// cannot be used until then. A failure is an Error whose `bytes` are the
// image's when they came back, or null. onDisk(disk), if given, gets each
// disk as it is done.
export function extractImage(bytes, { name, diskDirectories, onDisk = null }) {
  // Only a buffer that is all the image is lent as it is.
  const lent = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
  return new Promise((resolve, reject) => {
    const files = [];
    const disks = [];
    try {
      task({ type: 'extract', bytes: lent, name, diskDirectories }, [lent.buffer], (answer) => {
        switch (answer.type) {
          case 'files':
            for (const batch of answer.batches) filesOfBatch(batch.bytes, batch.records, files);
            return false;
          case 'disk':
            disks.push(answer.disk);
            onDisk?.(answer.disk);
            return false;
          case 'done':
            resolve({ ...answer.result, files, disks, bytes: answer.bytes });
            return true;
          default:
            reject(Object.assign(failure(answer), { bytes: answer.bytes ?? null }));
            return true;
        }
      });
    } catch (error) {
      reject(Object.assign(error, { bytes: lent.buffer.byteLength ? lent : null }));
    }
  });
}

// The .zip of `entries` ([{ path, data }]), made in the worker a few
// megabytes at a time; onProgress(fraction) after each. Resolves to the
// .zip's pieces (a Blob is made of them): one, the Blob the worker made.
const ZIP_SENT_BYTES = 4 * 1024 * 1024;
export async function zipFiles(entries, onProgress) {
  let answered = null;
  const answer = () => new Promise((resolve) => { answered = resolve; });
  let next = answer();
  const { id, running } = task({ type: 'zip' }, [], (message) => {
    answered(message);
    next = answer();
    return message.type !== 'zip-added';
  });
  const total = entries.reduce((sum, entry) => sum + entry.data.length, 0) || 1;
  let done = 0;
  for (let first = 0; first < entries.length;) {
    // The entries are copied to the worker a few megabytes at a time, and
    // the next are sent once it has compressed these: the page is never held
    // long, and never holds the output twice.
    let last = first;
    let size = 0;
    while (last < entries.length && (last === first || size + entries[last].data.length <= ZIP_SENT_BYTES)) {
      size += entries[last++].data.length;
    }
    const waiting = next;
    running.postMessage({ type: 'zip-add', id, entries: entries.slice(first, last).map(({ path, data }) => ({ path, data })) });
    const reply = await waiting;
    if (reply.type !== 'zip-added') throw failure(reply);
    done += size;
    onProgress(done / total);
    first = last;
  }
  const waiting = next;
  running.postMessage({ type: 'zip-end', id });
  const reply = await waiting;
  if (reply.type !== 'zip-done') throw failure(reply);
  onProgress(1);
  return [reply.zip];
}
