// One disk of an image: its messages, then a part that opens to show its
// report, its files, the chosen file's preview and the map. What the part
// holds is built the first time it opens.
import { element, painted, shiftJis, shown } from './dom.js';
import { describeSectors, drawMap, mapKeyOf, sectorOwners } from './map.js';
import { dataOf } from './extraction.js';
import { emptyPreview, previewOf } from './preview.js';
import { fileTable } from './table.js';
import { say } from './text.js';

// disk: from result.disks; place: the image's name; report: its part of
// the report (text); rows: its table's rows; messages: its native messages
// (text lines).
export function diskView({ disk, place, report, rows, messages, open }) {
  const label = String(disk.index).padStart(3, '0');
  const geometry = disk.geometry
    ? say('geometry', disk.geometry.sizeCode, disk.geometry.sectorsPerTrack, disk.geometry.sectorSize) : null;
  const kept = rows.filter((row) => row.written && !row.replacedBy).length;
  const details = element('details', { class: 'disk', 'data-disk': label },
    element('summary', {},
      element('span', { class: 'disk-name', text: `${label}  [${shown(shiftJis.decode(disk.name))}]` }),
      element('span', { class: 'geometry', text: [geometry, say('files', kept)].filter(Boolean).join(' · ') })));

  const build = () => {
    const preview = element('div', { class: 'preview', 'aria-live': 'polite' }, ...emptyPreview());
    let map = null;
    let chosen = null;
    const table = fileTable(rows, label, (row) => {
      const holder = row.entry ? { entry: row.entry } : row.area ? { area: row.area } : null;
      const sectors = holder ? describeSectors(disk, holder) : '';
      chosen = row;
      preview.replaceChildren(...previewOf(row, sectors));
      // A file whose data are still coming is shown again when they come,
      // unless another was chosen meanwhile.
      if (!row.file.data) {
        dataOf(row.file).then(
          () => { if (chosen === row) preview.replaceChildren(...previewOf(row, sectors)); },
          (error) => { if (chosen === row) preview.replaceChildren(...previewOf(row, sectors, error.message)); });
      }
      map?.highlight(mapKeyOf(row));
    });
    // The map's frame and key take as long to make as the table: they
    // follow once the table is on the screen, which is what is looked for
    // first (the image's first disk opens with it).
    const mapPlace = element('div', { class: 'map' });
    painted().then(() => {
      // A disk removed meanwhile gets no map: one never seen would be
      // watched for, and its image's files held, for as long as the page.
      if (!details.isConnected) return;
      map = drawMap(disk, label, place, sectorOwners(disk), (entryIndex) => {
        const index = rows.findIndex((row) => row.entry?.index === entryIndex && row.written && !row.replacedBy);
        if (index >= 0) table.choose(index);
      });
      if (chosen) map.highlight(mapKeyOf(chosen));
      mapPlace.replaceWith(map.view);
    });
    // Laid out and painted only near the window: sixteen disks opened at
    // once would otherwise hold the page while all of them are.
    const body = element('div', { class: 'disk-body' },
      element('div', { class: 'report-part' },
        element('h3', { text: say('report') }),
        element('pre', { class: 'report', tabindex: '0', 'aria-label': say('reportLabel', label), text: report })),
      table.view,
      preview,
      mapPlace);
    body.style.contentVisibility = 'auto';
    body.style.containIntrinsicSize = 'auto 1200px';
    details.append(body);
  };
  let built = false;
  const buildOnce = () => {
    if (!built && details.open) {
      built = true;
      build();
    }
  };
  // Opening fires "toggle" in a task of its own: a disk shown open is built
  // there, after the image's summary is on the page.
  details.addEventListener('toggle', buildOnce);
  details.open = open;
  return element('div', { class: 'disk-part' },
    messages.length ? element('div', { class: 'messages', role: 'note', text: messages.join('\n') }) : null,
    details);
}
