// One image's section: its name, a button that removes it, the state of
// the work on it (reading, extracting, zipping) or what went wrong, and,
// once extracted, its summary, its messages and its disks.
import { diskView } from './disk.js';
import { element, painted, shiftJis } from './dom.js';
import { nativeMessages, pageMessages, tableRows, verdictOf, zipEntries } from './output.js';
import { japanese, say } from './text.js';

// The renamed files listed by name; the rest are counted.
const RENAMED_LISTED = 20;

// actions: { remove(), saveAll() }. Returns the section and what changes it.
export function imageSection(image, actions) {
  const headingId = `image-${image.id}`;
  const heading = element('h2', { id: headingId, tabindex: '-1', text: image.name });
  const state = element('p', { class: 'state', role: 'status' });
  const problem = element('div', { class: 'problem', role: 'alert' });
  const content = element('div', { class: 'content' });
  const section = element('section', { class: 'image', 'data-image': image.name, 'aria-labelledby': headingId },
    element('div', { class: 'image-head' }, heading,
      element('button', { type: 'button', class: 'plain remove', text: say('remove'),
        'aria-label': say('removeLabel', image.name), onclick: actions.remove })),
    state, problem, content);

  let saveAll = null;
  // While the .zip is made, "Save all" takes no click but stays focusable:
  // a button disabled under the focus drops it to the page's start.
  let saving = false;
  const setState = (text) => {
    state.textContent = text ?? '';
    section.dataset.state = text ? 'busy' : 'idle';
  };
  // What went wrong, and a button that tries again when there is one.
  const showProblem = (text, retryLabel, retry) => {
    problem.replaceChildren(...(text ? [element('p', { text }),
      retry ? element('button', { type: 'button', class: 'plain retry', text: retryLabel, onclick: retry }) : null] : []));
  };

  const showResult = (result) => {
    const { status, disks } = result;
    const rows = tableRows(result);
    const messages = pageMessages(result);
    const verdict = verdictOf(result);
    const kept = rows.flat().filter((row) => row.written && !row.replacedBy).length;
    const report = result.report;
    saveAll = element('button', { type: 'button', class: 'save-all', text: say('saveAll'),
      'aria-label': say('saveAllLabel', image.name), 'data-kept': kept, disabled: kept === 0,
      'aria-disabled': saving ? 'true' : null, onclick: () => { if (!saving) actions.saveAll(); } });
    const parts = [
      element('div', { class: 'summary' },
        element('span', { text: `${say('disks', disks.length)}, ${say('files', kept)}, ` }),
        element('span', { class: `status status-${status}`, 'data-status': status, text: say('status', status) }),
        ' ', saveAll),
      element('div', { class: 'zip-note' }),
    ];
    if (verdict) {
      parts.push(element('p', { class: 'verdict', text: messages.image.join('\n') }));
    } else if (messages.image.length) {
      parts.push(element('div', { class: 'messages', role: 'note', text: messages.image.join('\n') }));
    }
    if (!disks.length && !messages.image.length) parts.push(element('p', { text: say('notImage') }));
    // Each disk's part of the report runs from its heading to the next one's.
    disks.forEach((disk, position) => {
      const end = disks[position + 1]?.reportStart ?? report.length;
      parts.push(diskView({ disk, place: image.name, report: shiftJis.decode(report.subarray(disk.reportStart, end)),
                            rows: rows[position], messages: messages.disks[position], open: position === 0 }));
    });
    // In Japanese, the program's own words stay a click away: they are what
    // its manual and a search find.
    const native = japanese ? nativeMessages(result) : null;
    const nativeLines = native ? [...native.image, ...native.disks.flat()] : [];
    if (nativeLines.length) {
      parts.push(element('details', { class: 'native-messages' },
        element('summary', { text: say('nativeMessages') }),
        element('div', { class: 'messages', text: nativeLines.join('\n') })));
    }
    content.replaceChildren(...parts);
    section.dataset.status = status;
    // Every file's name in the .zip is worked out for the note: after the
    // table is on the screen.
    painted().then(() => {
      if (content.contains(parts[0])) noteRenamed(zipEntries(result).filter((entry) => entry.renamedFrom));
    });
  };

  // The note beside "Save all" on names the .zip has to change.
  function noteRenamed(renamed) {
    const note = section.querySelector('.zip-note');
    note.replaceChildren(...(renamed.length ? [
      element('p', { text: say('renamedInZip', renamed.length) }),
      element('ul', {}, ...renamed.slice(0, RENAMED_LISTED)
        .map((entry) => element('li', { text: `${entry.renamedFrom} → ${entry.path}` })),
      renamed.length > RENAMED_LISTED ? element('li', { text: say('more', renamed.length - RENAMED_LISTED) }) : null),
    ] : []));
  }

  return {
    section,
    heading,
    setState,
    showProblem,
    showResult,
    clear: () => content.replaceChildren(),
    setSaving: (busy) => {
      saving = busy;
      if (!saveAll) return;
      if (busy) saveAll.setAttribute('aria-disabled', 'true');
      else saveAll.removeAttribute('aria-disabled');
    },
  };
}
