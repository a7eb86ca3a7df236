// What the native run keeps, as the views need it: the rows of each disk's
// table, the .zip's entries, the messages beside their disks, and the
// verdict on a file that is no image. The rules are output-model.js's,
// which node tests against the native program; this is the page's one
// door to them.
import { keptFiles, messagesFor, portableName, zipEntries as modelZipEntries } from '../output-model.js';
import { shiftJis } from './dom.js';
import { japanese } from './text.js';

// Per disk (in the order of result.disks), the table's rows: { entry (the
// directory entry, or null for a fixed area), area, fileName (as shown, or
// null when nothing was written), written, replacedBy (null, or { path,
// ... } of the later file that took its place), file (what was written) }.
export const tableRows = keptFiles;

// [{ path, data, renamedFrom }]: every file for the .zip.
export const zipEntries = modelZipEntries;

// A folder's name as the .zip holds it: as every file system takes it.
export const zipFolderName = portableName;

// { image: [text], disks: [[text] per disk] } in the page's language, and
// the native text of the same messages.
export const pageMessages = (result) => messagesFor(result, { japanese });
export const nativeMessages = (result) => messagesFor(result);

// null, or the native program's words when the file is no D88 image.
export const verdictOf = (result) => result.verdict ?? null;

// A file's name as a file system of today takes it: decoded, without
// separators or control characters.
export const savedName = (file) => shiftJis.decode(file.name).replace(/[\u0000-\u001f\u007f\\/]/g, '_');
