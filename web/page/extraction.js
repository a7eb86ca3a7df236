// The one door between the page and the extraction: the page hands it a
// file to read, an archive to open, an image's bytes to extract, getting
// back the run's result (api.js: status, report, messages, files, disks),
// and files to zip. All
// of it runs in a worker (web/extraction-worker.js, started from the Blob of
// its source that the page carries), so that the page's thread only sends
// and receives: the image's bytes go there and back and the files come
// without a copy, and the .zip comes as a Blob.

import { painted } from './dom.js';

let worker = null;
let nextId = 1;
const tasks = new Map();  // id -> handler of the worker's messages for it

// A failure the worker told, as an Error; `workerStopped` when the worker
// itself died, taking with it whatever it held.
function failure({ name, message, workerStopped = false }) {
  const error = name === 'RangeError' ? new RangeError(message) : new Error(message);
  if (name !== 'RangeError') error.name = name ?? 'Error';
  if (workerStopped) error.workerStopped = true;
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
    for (const handle of [...tasks.values()]) {
      handle({ type: 'failed', name: 'Error', message: error.message, workerStopped: true });
    }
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

// The items of the archive `name` of `bytes` (a Uint8Array), as archive.js's
// readArchive yields them, unpacked in the worker with its fflate;
// onProgress(fraction) as it goes. The bytes are lent to the worker and not
// given back: they cannot be used after. The next item is unpacked only
// when this one is done with (the loop over the items asks for it), so
// one image unpacked is held at a time; leaving the loop stops the
// unpacking. A worker that dies ends it with an Error whose
// `workerStopped` is true.
export async function* archiveItems(name, bytes, onProgress = () => {}) {
  const lent = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
  const answers = [];
  let woken = null;
  const { id, running } = task({ type: 'archive', name, bytes: lent }, [lent.buffer], (answer) => {
    if (answer.type === 'archive-progress') {
      onProgress(answer.fraction);
      return false;
    }
    answers.push(answer);
    woken?.();
    woken = null;
    return answer.type !== 'archive-item';
  });
  let over = false;
  try {
    for (;;) {
      if (!answers.length) await new Promise((resolve) => { woken = resolve; });
      const answer = answers.shift();
      if (answer.type === 'archive-done') {
        over = true;
        return;
      }
      if (answer.type !== 'archive-item') {
        over = true;
        throw failure(answer);
      }
      yield answer.item;
      running.postMessage({ type: 'archive-next', id });
    }
  } finally {
    if (!over) {
      tasks.delete(id);
      running.postMessage({ type: 'archive-stop', id });
    }
  }
}

// The files of a batch as the module hands them over (api.js's
// filesOfBatch, which the page does not load): `records` holds 8 integers
// per file, where its directory, name and data lie in `bytes` (start and
// length of each; the data's start is -1 in the listing run), its disk and
// its entry. Each file is given to `take`.
function eachFileOfBatch(bytes, records, take) {
  let directory = '';
  let directoryStart = -1;
  for (let at = 0; at < records.length; at += 8) {
    if (records[at] !== directoryStart) {
      directoryStart = records[at];
      directory = String.fromCharCode(...bytes.subarray(records[at], records[at] + records[at + 1]));
    }
    const name = bytes.subarray(records[at + 2], records[at + 2] + records[at + 3]);
    const size = records[at + 5];
    take(directory, name, size, records[at + 4] < 0 ? null : bytes.subarray(records[at + 4], records[at + 4] + size),
      records[at + 6], records[at + 7]);
  }
}

const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

// The files whose data are still on their way, and the results not yet
// complete: each to its extraction's state ({ waiters: Map file ->
// [[resolve, reject]], failure, complete (a promise) }).
const pending = new WeakMap();

// The data of `file` (from an extraction's files): at once when they are
// there, else once the extraction hands them over. Rejects when the
// extraction fails first.
export function dataOf(file) {
  if (file.data) return Promise.resolve(file.data);
  const state = pending.get(file);
  if (!state) return Promise.reject(new Error('the file has no data'));
  if (state.failure) return Promise.reject(state.failure);
  return new Promise((resolve, reject) => {
    const waiting = state.waiters.get(file);
    if (waiting) waiting.push([resolve, reject]);
    else state.waiters.set(file, [[resolve, reject]]);
  });
}

// Resolves once every file of `result` has its data; rejects when the
// extraction fails first.
export const completed = (result) => pending.get(result)?.complete ?? Promise.resolve();

// Extracts `bytes` (a Uint8Array) in two runs of the module: the listing
// (everything the report, the tables and the messages need, each file's
// size included, no data) and the run that hands over the files' data.
// onListed(result) gets the result after the first, each file's data
// null until they come (dataOf, completed). Resolves, after the second, to
// that result with every file's data and `bytes`, the image's bytes given
// back: they are lent to the worker and cannot be used until then. A failure
// is an Error whose `bytes` are the image's when they came back, or null.
// onDisk(disk), if given, gets each disk as it is done.
export function extractImage(bytes, { name, diskDirectories, onDisk = null, onListed = null }) {
  // Only a buffer that is all the image is lent as it is.
  const lent = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
  const files = [];
  const disks = [];
  const state = { waiters: new Map(), failure: null, complete: null };
  let completeRun;
  state.complete = new Promise((resolve, reject) => { completeRun = { resolve, reject }; });
  state.complete.catch(() => {});  // a failure is told by the extraction's promise too
  let result = null;
  let attached = 0;  // the files that have their data, in the order written
  let mismatch = null;
  const attach = (directory, name, size, data) => {
    const file = files[attached];
    if (!file || file.directory !== directory || file.size !== size || !sameBytes(file.name, name)) {
      mismatch ??= new Error(`the extraction's file ${attached + 1} differs from the listing's`);
      return;
    }
    ++attached;
    file.data = data;
    pending.delete(file);
    const waiting = state.waiters.get(file);
    if (waiting) {
      state.waiters.delete(file);
      for (const [resolve] of waiting) resolve(data);
    }
  };
  const fail = (error) => {
    state.failure = error;
    for (const waiting of state.waiters.values()) for (const [, reject] of waiting) reject(error);
    state.waiters.clear();
    completeRun.reject(error);
  };
  return new Promise((resolve, reject) => {
    const failed = (error, returned) => {
      fail(error);
      reject(Object.assign(error, { bytes: returned }));
    };
    let running = null;
    let id = 0;
    try {
      ({ id, running } = task({ type: 'extract', bytes: lent, name, diskDirectories }, [lent.buffer], (answer) => {
        switch (answer.type) {
          case 'files':
            for (const batch of answer.batches) {
              eachFileOfBatch(batch.bytes, batch.records, (directory, fileName, size, data, disk, entry) => {
                files.push({ directory, name: fileName, size, data, disk, entry });
              });
            }
            return false;
          case 'disk':
            disks.push(answer.disk);
            onDisk?.(answer.disk);
            return false;
          case 'listed':
            result = { ...answer.result, files, disks, bytes: null };
            for (const file of files) pending.set(file, state);
            pending.set(result, state);
            try {
              onListed?.(result);
            } finally {
              // The data come once the listing is painted: the worker
              // waits, so that its second run does not hold the cores the
              // page paints the table with.
              painted().then(() => running.postMessage({ type: 'shown', id }));
            }
            return false;
          case 'data':
            for (const batch of answer.batches) eachFileOfBatch(batch.bytes, batch.records, attach);
            return false;
          case 'done':
            if (!mismatch && attached !== files.length) {
              mismatch = new Error(`the extraction wrote ${attached} files, the listing ${files.length}`);
            }
            if (mismatch) {
              failed(mismatch, answer.bytes);
            } else {
              completeRun.resolve();
              pending.delete(result);
              result.bytes = answer.bytes;
              resolve(result);
            }
            return true;
          default:
            failed(failure(answer), answer.bytes ?? null);
            return true;
        }
      }));
    } catch (error) {
      failed(error, lent.buffer.byteLength ? lent : null);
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
