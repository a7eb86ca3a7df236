// An archive's section: its name, a button that removes it with its
// images, the progress of its unpacking, and then what it held: how many
// images (each in a section of its own, after this one), the files
// skipped, and each member not opened with why and what to do.
import { element, shown } from './dom.js';
import { say } from './text.js';

const MiB = 1024 * 1024;

// A member's title below its archive's heading: without the archive's name.
const within = (archive, title) => shown(title.startsWith(`${archive}: `) ? title.slice(archive.length + 2) : title);

// What the page says of a member not opened (archive.js's entries).
function entryText(archive, entry) {
  const name = within(archive, entry.title);
  switch (entry.reason) {
    case 'format': return say('archiveFormat', name, entry.format);
    case 'tooDeep': return say('archiveTooDeep', name);
    case 'tooLarge': return say('archiveTooLarge', name, entry.limit / MiB);
    case 'totalTooLarge': return say('archiveTotalTooLarge', name, entry.limit / MiB);
    case 'incomplete': return say('archiveIncomplete', name);
    case 'encrypted': return say('archiveEncrypted', name);
    case 'method': return say('archiveMethod', name, entry.methodName ?? say('archiveMethodNumber', entry.method));
    default: return say('archiveDamaged', name, say('damage')[entry.damage] ?? say('damage').data);
  }
}

// actions: { remove(), saveAll() }. Returns the section and what changes it.
export function archiveSection(id, name, actions) {
  const headingId = `archive-${id}`;
  const heading = element('h2', { id: headingId, tabindex: '-1', text: shown(name) });
  const state = element('p', { class: 'state', role: 'status' });
  const problem = element('div', { class: 'problem', role: 'alert' });
  const summary = element('p', { class: 'summary' });
  const notes = element('div', { class: 'archive-notes' });
  const section = element('section', { class: 'image archive', 'data-archive': name, 'aria-labelledby': headingId },
    element('div', { class: 'image-head' }, heading,
      element('button', { type: 'button', class: 'plain remove', text: say('remove'),
        'aria-label': say('removeArchive', name), onclick: actions.remove })),
    state, problem, summary, notes);
  // "Save all" comes once the archive is read through, before the notes.
  let saveAll = null;
  let saving = false;
  const zipNote = element('div', { class: 'zip-note' });

  let images = 0;
  const skipped = [];
  const refusals = [];
  const skippedList = element('ul', { class: 'skipped' });
  const refusalList = element('div', { class: 'problem refusals', role: 'note' });

  // The notes as they stand: refusals first, as they ask for something to
  // be done; then the names skipped.
  const draw = () => {
    refusalList.replaceChildren(...refusals.map((entry) =>
      element('p', { 'data-reason': entry.reason, text: entryText(name, entry) })));
    skippedList.replaceChildren(...skipped.map((entry) => element('li', { text: within(name, entry.title) })));
    notes.replaceChildren(...[
      refusals.length ? refusalList : null,
      skipped.length ? element('p', { text: say('archiveSkipped', skipped.length) }) : null,
      skipped.length ? skippedList : null,
    ].filter(Boolean));
  };

  return {
    section,
    heading,
    setState: (text) => {
      state.textContent = text ?? '';
      section.dataset.state = text ? 'busy' : 'idle';
    },
    showProblem: (text) => problem.replaceChildren(...(text ? [element('p', { text })] : [])),
    // As an image's: while the .zip is made the button takes no click but
    // keeps the focus.
    setSaving(busy) {
      saving = busy;
      if (busy) saveAll?.setAttribute('aria-disabled', 'true');
      else saveAll?.removeAttribute('aria-disabled');
    },
    // [[title, folder]]: the images whose folder in the .zip is not the
    // one their path gives.
    noteRenamed(renamed) {
      zipNote.replaceChildren(...(renamed.length ? [
        element('p', { text: say('archiveFolderRenamed', renamed.length) }),
        element('ul', {}, ...renamed.map(([title, folder]) => element('li', { text: `${within(name, title)} → ${shown(folder)}/` }))),
      ] : []));
    },
    // One entry of archive.js's reading, as it comes.
    add(entry) {
      if (entry.type === 'image') ++images;
      else if (entry.type === 'skipped' && entry.reason === 'notImage') skipped.push(entry);
      else refusals.push(entry);
      if (entry.type !== 'image') draw();
    },
    // The reading is over: the count of images it gave. "No image" is said
    // only of an archive the page read through; one it could not open at
    // all (an lzh, a .tar.gz) has only its note, and one whose images were
    // refused says that none opened.
    finish() {
      const unopened = refusals.some((entry) => entry.reason === 'format' && entry.title === name);
      summary.textContent = images ? say('archiveImages', images)
        : unopened ? '' : say(refusals.length ? 'archiveNoneOpened' : 'archiveNoImage');
      if (images) {
        saveAll ??= element('button', { type: 'button', class: 'save-all', text: say('saveArchive'),
          'aria-label': say('saveArchiveLabel', name), onclick: () => { if (!saving) actions.saveAll(); } });
        summary.after(element('div', { class: 'archive-save' }, saveAll, zipNote));
      }
      section.dataset.images = images;
      section.dataset.state = 'idle';
    },
  };
}
