// The .zip of an image's files, made with fflate's streaming writer a piece
// at a time: between pieces the page paints, answers the user and shows the
// progress, instead of freezing while a large output is compressed.
import { painted } from './dom.js';

const SLICE_MS = 40;

// entries: [{ path, data }]; onProgress(fraction). Resolves to the .zip's
// pieces, in order (a Blob is made of them).
export async function makeZip(entries, onProgress) {
  const pieces = [];
  let failure = null;
  let ended = false;
  const zip = new fflate.Zip((error, piece, final) => {
    if (error) failure = error;
    else pieces.push(piece);
    if (final) ended = true;
  });
  const total = entries.reduce((sum, entry) => sum + entry.data.length, 0) || 1;
  let done = 0;
  let sliceStart = performance.now();
  for (const { path, data } of entries) {
    const file = new fflate.ZipDeflate(path, { level: 6 });
    zip.add(file);
    file.push(data, true);
    if (failure) throw failure;
    done += data.length;
    if (performance.now() - sliceStart > SLICE_MS) {
      onProgress(done / total);
      await painted();
      sliceStart = performance.now();
    }
  }
  zip.end();
  if (failure) throw failure;
  if (!ended) throw new Error('the .zip did not end');
  onProgress(1);
  return pieces;
}
