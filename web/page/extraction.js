// The one door between the page and the extraction: the page hands it an
// image's bytes and gets back the run's result (api.js: status, report,
// messages, files, disks). The module runs on the page's thread today; this
// file is all that changes to run it elsewhere.

// WebAssembly memory grows and never shrinks: after an image that needed
// more than this, the module is let go and its memory with it, and the next
// image starts a fresh one (a few milliseconds).
const HEAP_KEPT = 64 * 1024 * 1024;

let extractorPromise = null;

export async function extractImage(bytes, { name, diskDirectories }) {
  extractorPromise ??= createExtractor();
  let extractor;
  try {
    extractor = await extractorPromise;
  } catch (error) {
    extractorPromise = null;  // the next image tries again
    throw error;
  }
  try {
    return await extractor.extract(bytes, { name, diskDirectories });
  } finally {
    if (extractor.heapSize() > HEAP_KEPT) extractorPromise = null;
  }
}
