// Small helpers the views share: making elements, showing names, saving.

// element('tr', { class: 'file', onclick: f }, child, ...): attributes set
// as given, "text" as the text, "on..." as listeners; null values and
// children are left out.
export function element(tag, attributes = {}, ...children) {
  const made = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value == null || value === false) continue;
    if (key === 'text') made.textContent = value;
    else if (key === 'class') made.className = value;
    else if (key.startsWith('on')) made.addEventListener(key.slice(2), value);
    else made.setAttribute(key, value === true ? '' : value);
  }
  for (const child of children) if (child != null) made.append(child);
  return made;
}

export const hex2 = (value) => value.toString(16).padStart(2, '0');

// A disk's name or a file's, as the page shows it: control characters as
// \xNN, as a terminal shows them.
export const shown = (text) => text.replace(/[\u0000-\u001f\u007f-\u009f]/g,
  (c) => `\\x${hex2(c.charCodeAt(0))}`);

export const shiftJis = new TextDecoder('shift_jis');

// Saves `data` under `name`. The type is a plain stream of bytes, so that
// the browser keeps the name as it is and adds no extension of its own.
export function download(name, parts, type = 'application/octet-stream') {
  const link = element('a', { href: URL.createObjectURL(new Blob(parts, { type })), download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// Resolves once the browser has painted what the page changed, so that a
// state ("Extracting…") shows before work that holds the thread. A page in
// a hidden tab paints nothing: the wait ends after 50 ms there.
export const painted = () => new Promise((resolve) => {
  let done = false;
  const go = () => {
    if (!done) {
      done = true;
      setTimeout(resolve, 0);
    }
  };
  requestAnimationFrame(go);
  setTimeout(go, 50);
});
