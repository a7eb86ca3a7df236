// Makes the page one self-contained file, which works opened from disk
// (file://, where a page cannot load a second file) as well as from any
// static host: page.html with its style and the page's modules
// (page/main.js and what it imports) inlined, and the source of its worker
// (fflate, the module, archive.js, warm-up-image.js and extraction-worker.js)
// as a string the page
// starts from a Blob: a worker cannot be loaded from a second file either.
//   node bundle.mjs OUTPUT.html MODULE.js
//
// The page's modules are ES modules kept to a small form that this joins
// without a bundler: named imports from relative paths (`import { a, b as c }
// from './x.js';`) and exports on declarations (`export function`, `export
// const`, ...). Each becomes a function run once, dependencies first, whose
// exports are the properties of the object it returns. Anything else is
// refused, so that a module written otherwise fails the build, not the page.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, posix } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const read = (path) => readFileSync(path, 'utf8');

const IMPORT = /^import\s*\{([^}]*)\}\s*from\s*'(\.{1,2}\/[^']+)';[ \t]*$/gm;
const EXPORT = /^export\s+((?:async\s+)?function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)/gm;

// `path` is relative to web/, in POSIX form: "page/main.js".
function joinModules(entry) {
  const order = [];
  const state = new Map();  // path -> 'visiting' | 'done'
  const code = new Map();
  const visit = (path, from) => {
    if (state.get(path) === 'done') return;
    if (state.get(path) === 'visiting') throw new Error(`${from} and ${path} import each other`);
    state.set(path, 'visiting');
    let text = read(join(here, path));
    const imports = [];
    text = text.replace(IMPORT, (_, names, target) => {
      const resolved = posix.normalize(posix.join(posix.dirname(path), target));
      imports.push(resolved);
      const bindings = names.split(',').map((name) => name.trim()).filter(Boolean)
        .map((name) => name.replace(/^(\S+)\s+as\s+(\S+)$/, '$1: $2'));
      return `const { ${bindings.join(', ')} } = pageModules[${JSON.stringify(resolved)}];`;
    });
    const exported = [];
    text = text.replace(EXPORT, (_, kind, name) => {
      exported.push(name);
      return `${kind} ${name}`;
    });
    const stray = /^\s*(import|export)\b.*$/m.exec(text);
    if (stray) throw new Error(`${path}: a form the bundle does not join: ${stray[0].trim()}`);
    for (const target of imports) visit(target, path);
    code.set(path, `pageModules[${JSON.stringify(path)}] = (() => {\n'use strict';\n${text}\n` +
                   `return { ${exported.join(', ')} };\n})();\n`);
    state.set(path, 'done');
    order.push(path);
  };
  visit(entry, entry);
  return `'use strict';\nconst pageModules = {};\n${order.map((path) => `// ${path}\n${code.get(path)}`).join('\n')}`;
}

const [output, modulePath] = process.argv.slice(2);
const fflateRoot = join(here, 'node_modules', 'fflate');  // scripts/web-build.sh installs it
const fflateVersion = JSON.parse(read(join(fflateRoot, 'package.json'))).version;
// Inside a <script> element, "</script" would end it early.
const script = (text) => text.replaceAll('</script', '<\\/script');
const fflateLicence = `/*! fflate ${fflateVersion}, the zip writer, under this licence:\n` +
                      `${read(join(fflateRoot, 'LICENSE'))}*/\n`;
// archive.js and warm-up-image.js, ES modules, are run in the worker each
// as a function whose names stay its own: the worker's script is one scope
// with the module's.
const workerModule = (file, names) => `const { ${names} } = (() => {\n'use strict';\n` +
  `${read(join(here, file)).replace(/^export\s+/gm, '')}\nreturn { ${names} };\n})();\n`;
const workerSource = [
  `${fflateLicence}${read(join(fflateRoot, 'umd/index.js'))}`,
  read(modulePath),
  workerModule('archive.js', 'readArchive'),
  workerModule('warm-up-image.js', 'warmUpImage'),
  read(join(here, 'extraction-worker.js')),
].join('\n;\n');
const parts = {
  '/*STYLE*/': read(join(here, 'page.css')),
  // The licence stays where a reader of the page finds it.
  '/*FFLATE*/': script(fflateLicence),
  '/*MODULE*/': script(`// The worker's source: fflate, the module, archive.js, warm-up-image.js and extraction-worker.js.\n` +
                       `const extractionWorkerSource = ${JSON.stringify(workerSource)};`),
  '/*PAGE*/': script(joinModules('page/main.js')),
};
let page = read(join(here, 'page.html'));
for (const [marker, text] of Object.entries(parts)) {
  if (!page.includes(marker)) throw new Error(`page.html lacks ${marker}`);
  page = page.replace(marker, () => text);
}
writeFileSync(output, page);
console.log(`${output}: ${page.length} bytes`);
