// The page: images dropped or chosen are read, extracted (extraction.js)
// and shown each in a section of its own (image.js), disk by disk: the
// report, the files, a preview and a map of the disk's sectors. Files are
// saved one by one or all as a .zip. Nothing leaves the page.
import { archiveFormat } from '../archive.js';
import { archiveSection } from './archive-view.js';
import { download, element } from './dom.js';
import { archiveItems, completed, extractImage, readImageFile } from './extraction.js';
import { imageSection } from './image.js';
import { addImage, imageAfter, loadedImages, neighbourOf, removeImage } from './images.js';
import { zipEntries, zipFolderName } from './output.js';
import { applyTexts, say } from './text.js';
import { makeZip } from './zip.js';

applyTexts(document);
const list = document.getElementById('images');
const chooser = document.getElementById('choose');
const chooseButton = document.getElementById('choose-button');
const diskDirectories = document.getElementById('disk-directories');
const problems = document.getElementById('problems');
const announcer = document.getElementById('announce');
const views = new Map();  // image -> its section's view

const announce = (text) => { announcer.textContent = text; };
const detailOf = (error) => (error?.message ? `${error.name ?? 'Error'}: ${error.message}` : String(error));

// What went wrong, in words, with what to do.
function problemText(error, name) {
  if (error?.name === 'NotReadableError' || error?.name === 'NotFoundError') return say('errorRead', name);
  if (error instanceof RangeError || /memory/i.test(error?.message ?? '')) return say('errorMemory', name);
  return say('errorOther', name, detailOf(error));
}

// The file's bytes, read a piece at a time so that the progress shows: in
// the extraction's worker, since the pieces of a file already at hand come
// without a pause, and read here they held the page for as long as the
// whole file took.
const readFile = readImageFile;

// The table shows as soon as the listing run is done; "Extracting…" stays
// until the files' data have come too, which the preview, saving a file
// and "Save all" wait for.
async function extract(image, view) {
  // The page paints "Extracting…" while the worker extracts.
  view.setState(say('extracting'));
  const started = performance.now();
  image.diskDirectories = diskDirectories.checked;
  let result;
  try {
    result = await extractImage(image.bytes, {
      name: image.name,
      diskDirectories: image.diskDirectories,
      onListed: (listed) => {
        // How long the listing run took, from here to its result: for the
        // tests' timing, against the native program's -l.
        document.body.dataset.extractMs = (performance.now() - started).toFixed(1);
        if (image.removed) return;
        image.result = listed;
        view.showResult(listed);
        announce(say('loaded', image.name));
      },
    });
  } catch (error) {
    // The bytes were lent to the extraction: kept when they came back,
    // read again from the file when not.
    if (!image.removed) image.bytes = error.bytes;
    throw error;
  }
  if (image.removed) return;
  image.bytes = result.bytes;
  view.setState(null);
}

// Reads (when `file` is given) and extracts one image; a failure is shown
// in its section with a button that tries again.
async function load(image, view, file) {
  view.showProblem(null);
  try {
    if (file) {
      let percent = -1;
      const progress = (fraction) => {
        const now = Math.floor(fraction * 100);
        if (now !== percent) view.setState(say('reading', (percent = now)));
      };
      progress(0);
      const bytes = await readFile(file, progress);
      if (image.removed) return;
      // A .zip or .gz (told by its bytes) gives way to the images in it.
      if (archiveFormat(bytes)) {
        await openArchive(image, view, bytes, file);
        return;
      }
      image.bytes = bytes;
    } else if (!image.bytes && image.fromArchive) {
      // An archive's image whose bytes went with a failed extraction.
      image.bytes = await image.fromArchive();
      if (image.removed) return;
    }
    await extract(image, view);
  } catch (error) {
    if (image.removed) return;
    view.setState(null);
    view.showProblem(problemText(error, image.name), say('retry'),
      () => queue(() => load(image, view, image.bytes ? null : file)));
  }
}

// One image is worked on at a time, in the order given.
let work = Promise.resolve();
const queue = (task) => { work = work.then(task, task); return work; };

// The result of `image` once its files' data have all come, or null when
// its extraction failed (its section says so), or it was removed or ran
// again meanwhile. The data may still be coming while the state says
// "Extracting…".
async function withData(image) {
  const { result } = image;
  if (image.removed || !result) return null;
  try {
    await completed(result);
  } catch {
    return null;
  }
  return image.removed || image.result !== result ? null : result;
}

// Makes the .zip of what `collect()` gives ([{ path, data }], or null when
// there is nothing to save) and saves it as `name`, showing in `view`, an
// image's section or an archive's, its progress and what went wrong.
// Nothing is saved once `gone()` says the section was removed.
async function saveZip(view, name, gone, collect) {
  view.setSaving(true);
  view.showProblem(null);
  try {
    const entries = await collect();
    if (!entries || gone()) return;
    const pieces = await makeZip(entries, (fraction) => view.setState(say('zipping', Math.floor(fraction * 100))));
    if (gone()) return;
    download(name, pieces, 'application/zip');
    view.setState(null);
    announce(say('zipped', name));
  } catch (error) {
    view.setState(null);
    view.showProblem(say('errorZip', detailOf(error)));
  } finally {
    view.setSaving(false);
  }
}

const saveAll = (image, view) => saveZip(view, `${image.fileName.replace(/\.[^.]*$/, '') || image.fileName}.zip`,
  () => image.removed, async () => {
    const result = await withData(image);
    return result && zipEntries(result, { diskDirectories: image.diskDirectories });
  });

// Every image of an archive still shown, in one .zip: each in the folders
// its path in the archive gives, as the command line makes them
// ("GAME/DISK A/000/F"). As there, a folder that is an earlier image's, or
// an image's folder that holds one, whatever the case of its letters, is
// made as NAME~2 instead, level by level: the .zip is unpacked on file
// systems that take "game" and "GAME" for one.
// Images whose extraction failed say so in their sections and are left out.
const saveArchive = (archiveName, opened, archive, isRemoved) => saveZip(archive,
  `${archiveName.replace(/(\.tar)?\.[^.]*$/i, '') || archiveName}-extracted.zip`, isRemoved, async () => {
    const entries = [];
    const taken = [];  // the images' folders so far, in lower case
    const renamed = [];
    for (const image of opened) {
      const result = await withData(image);
      if (!result) continue;
      const parts = image.folders.map(zipFolderName);
      for (let level = 0; level < parts.length; ++level) {
        const own = parts[level];
        const meets = () => {
          const path = parts.slice(0, level + 1).join('/').toLowerCase();
          return taken.includes(path) ||
                 (level === parts.length - 1 && taken.some((other) => other.startsWith(`${path}/`)));
        };
        for (let suffix = 2; meets(); ++suffix) parts[level] = `${own}~${suffix}`;
      }
      const folder = parts.join('/');
      taken.push(folder.toLowerCase());
      if (folder !== image.folders.join('/')) renamed.push([image.name, folder]);
      for (const entry of zipEntries(result)) entries.push({ path: `${folder}/${entry.path}`, data: entry.data });
    }
    archive.noteRenamed(renamed);
    if (entries.length) return entries;
    archive.showProblem(say('archiveNothingToSave'));
    return null;
  });

function remove(image) {
  const view = views.get(image);
  const next = neighbourOf(image);
  removeImage(image);
  views.delete(image);
  view.section.remove();
  announce(say('removed', image.name));
  // The focus was on the removed button: it goes to the next image, or
  // back to the chooser.
  (next ? views.get(next).heading : chooseButton).focus();
}

// A new image's section, placed before the section `beforeSection` (null:
// last); `options` as images.js's addImage takes them.
function addSection(name, beforeSection, options) {
  const image = addImage(name, options);
  const view = imageSection(image, { remove: () => remove(image), saveAll: () => saveAll(image, view) });
  views.set(image, view);
  list.insertBefore(view.section, beforeSection);
  return { image, view };
}

// The file `placeholder` was read for is an archive: its section gives way
// to the archive's, which says what it held and left out, and each image
// in it gets a section of its own after that, in the archive's order, and
// is extracted in turn. The archive is unpacked in the extraction's worker
// (extraction.js), the next image once this one is extracted. A worker
// that dies (for want of memory, say) takes the archive's bytes with it:
// the file is read and opened again, and goes on after the items already
// shown, as long as each new worker gets further than the last.
async function openArchive(placeholder, placeholderView, bytes, file) {
  const following = imageAfter(placeholder);
  removeImage(placeholder);
  views.delete(placeholder);
  const opened = [];
  let removed = false;
  const archive = archiveSection(placeholder.id, placeholder.name, {
    saveAll: () => saveArchive(placeholder.name, opened, archive, () => removed),
    remove: () => {
      removed = true;
      for (const image of opened) if (!image.removed) remove(image);
      const next = archive.section.nextElementSibling ?? archive.section.previousElementSibling;
      archive.section.remove();
      announce(say('removed', placeholder.name));
      (next?.querySelector('h2') ?? chooseButton).focus();
    },
  });
  placeholderView.section.replaceWith(archive.section);
  let last = archive.section;
  let percent = -1;
  const progress = (fraction) => {
    const now = Math.floor(fraction * 100);
    if (now !== percent && !removed) archive.setState(say('archiveReading', (percent = now)));
  };
  let shown = 0;  // the archive's items given to its section
  let source = bytes;
  const unpack = async () => {
    let at = 0;
    for await (const entry of archiveItems(placeholder.name, source, progress)) {
      if (removed) return;
      if (at++ < shown) continue;
      ++shown;
      archive.add(entry);
      if (entry.type !== 'image') continue;
      const { image, view } = addSection(entry.title, last.nextSibling, { fileName: entry.name, before: following });
      last = view.section;
      image.folders = entry.folders;
      opened.push(image);
      image.bytes = entry.bytes;
      image.fromArchive = () => memberAgain(file, entry.title);
      await load(image, view, null);
      if (removed) return;
      archive.setState(say('archiveReading', percent));
    }
  };
  try {
    progress(0);
    for (;;) {
      const before = shown;
      try {
        await unpack();
        break;
      } catch (error) {
        if (!error?.workerStopped || removed || shown === before) throw error;
        source = await readFile(file, () => {});
        if (removed) return;
      }
    }
    if (removed) return;
    archive.setState(null);
    archive.finish();
  } catch (error) {
    if (removed) return;
    archive.setState(null);
    archive.showProblem(problemText(error, placeholder.name));
  }
}

// An image of the archive `file` read again from it: the one titled `title`.
async function memberAgain(file, title) {
  const bytes = await readFile(file, () => {});
  for await (const entry of archiveItems(file.name, bytes)) {
    if (entry.type === 'image' && entry.title === title) return entry.bytes;
  }
  throw new Error(`${title} is no longer in ${file.name}`);
}

function open(files) {
  // The list is copied before anything waits: a chooser's FileList is
  // emptied when its value is cleared.
  const given = [...files];
  const before = list.firstChild;
  for (const file of given) {
    const { image, view } = addSection(file.name, before);
    view.setState(say('waiting'));
    queue(() => load(image, view, file));
  }
  return work;
}

chooseButton.addEventListener('click', () => chooser.click());
chooser.addEventListener('change', () => {
  open(chooser.files);
  chooser.value = '';
});
// A file dropped anywhere on the page is opened; the browser would
// otherwise leave the page to show it.
const dropZone = document.getElementById('drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  dropZone.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) dropZone.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dropZone.classList.remove('over');
  if (event.dataTransfer?.files.length) open(event.dataTransfer.files);
});
// The option applies to the images already open too: each runs again.
diskDirectories.addEventListener('change', () => {
  for (const image of loadedImages()) {
    const view = views.get(image);
    queue(() => load(image, view, null));
  }
});

// Whatever escapes is still said, and the page goes on.
function pageProblem(error) {
  const text = element('p', { text: say('errorPage', detailOf(error)) });
  const dismiss = element('button', { type: 'button', class: 'plain', text: say('dismiss'),
    onclick: () => text.parentNode?.remove() });
  problems.append(element('div', { class: 'problem' }, text, dismiss));
}
window.addEventListener('error', (event) => pageProblem(event.error ?? event.message));
window.addEventListener('unhandledrejection', (event) => pageProblem(event.reason));
