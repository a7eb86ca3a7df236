// The .zip of an image's files, made with fflate's streaming writer in the
// extraction's worker (extraction.js): the page only sends the files and
// receives the pieces, and paints, answers the user and shows the progress
// meanwhile, whatever the output's size.
import { zipFiles } from './extraction.js';

// entries: [{ path, data }]; onProgress(fraction). Resolves to the .zip's
// pieces, in order (a Blob is made of them).
export const makeZip = (entries, onProgress) => zipFiles(entries, onProgress);
