// Makes the page one self-contained file, which works opened from disk
// (file://, where a page cannot load a second file) as well as from any
// static host: page.html with its style, fflate, the module and page.js
// inlined.
//   node bundle.mjs OUTPUT.html MODULE.js
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [output, modulePath] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const read = (path) => readFileSync(path, 'utf8');
const fflateRoot = join(here, 'node_modules', 'fflate');  // scripts/web-build.sh installs it
const fflateVersion = JSON.parse(read(join(fflateRoot, 'package.json'))).version;
// Inside a <script> element, "</script" would end it early.
const script = (text) => text.replaceAll('</script', '<\\/script');
const parts = {
  '/*STYLE*/': read(join(here, 'page.css')),
  '/*FFLATE*/': script(`/*! fflate ${fflateVersion}, the zip writer, under this licence:\n` +
                       `${read(join(fflateRoot, 'LICENSE'))}*/\n${read(join(fflateRoot, 'umd/index.js'))}`),
  '/*MODULE*/': script(read(modulePath)),
  '/*PAGE*/': script(read(join(here, 'page.js'))),
};
let page = read(join(here, 'page.html'));
for (const [marker, text] of Object.entries(parts)) {
  if (!page.includes(marker)) throw new Error(`page.html lacks ${marker}`);
  page = page.replace(marker, () => text);
}
writeFileSync(output, page);
console.log(`${output}: ${page.length} bytes`);
