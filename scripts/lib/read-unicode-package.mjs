// Prints, as JSON, the character properties scripts/gen-unicode-tables takes
// from an unpacked copy of the npm package with the Unicode data of one
// version (node read-unicode-package.mjs FOLDER). The package stores each
// property as a Brotli-compressed JavaScript module; importing the module is
// how it is meant to be read, with its own decoders.
//
// Output: {"name", "version", "general_category": [[first, value]...],
// "bidi_class": [[first, value]...], "joining_type": {value: [[first, last]...]},
// "binary": {property: [[first, last]...]}, "canonical_decomposition",
// "simple_lower", "special_lower": [[code point, [code points]]...]}.
// Runs list where each value starts; a run lasts until the next one.

import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const folder = resolve(process.argv[2]);
const load = async (path) => (await import(pathToFileURL(join(folder, path)).href)).default;

const runs = (map) => {
  const out = [];
  for (let cp = 0; cp <= 0x10ffff; ++cp) {
    const value = map.get(cp);
    if (value === undefined) throw new Error(`no value for U+${cp.toString(16)}`);
    if (out.length === 0 || out[out.length - 1][1] !== value) out.push([cp, value]);
  }
  return out;
};
const ranges = (list) => list.map((r) => [r.begin, r.end - 1]);
const mapping = (map) => [...map].map(([cp, to]) => [cp, Array.isArray(to) ? to : [to]]);

const meta = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
const out = {
  name: meta.name,
  version: meta.version,
  general_category: runs(await load('General_Category/index.mjs')),
  bidi_class: runs(await load('Bidi_Class/index.mjs')),
  joining_type: {},
  binary: {},
  canonical_decomposition: mapping(await load('Decomposition_Mapping/Canonical/code-points.mjs')),
  simple_lower: mapping(await load('Simple_Case_Mapping/Lowercase/code-points.mjs')),
  // Only the unconditional full lower case: the conditional mappings live in
  // folders of their own in the package (Lowercase--Final_Sigma, Lowercase--tr,
  // ...). Its Lowercase/code-points.mjs of that property is kept, unchanged, as
  // Full_Lowercase/Unconditional/code-points.mjs (see data/unicode/SOURCES.md).
  special_lower: mapping(await load('Full_Lowercase/Unconditional/code-points.mjs')),
};
for (const type of ['Dual_Joining', 'Join_Causing', 'Left_Joining', 'Right_Joining', 'Transparent']) {
  out.joining_type[type] = ranges(await load(`Joining_Type/${type}/ranges.mjs`));
}
for (const property of ['Cased', 'Case_Ignorable', 'Full_Composition_Exclusion', 'Changes_When_Lowercased']) {
  out.binary[property] = ranges(await load(`Binary_Property/${property}/ranges.mjs`));
}
process.stdout.write(JSON.stringify(out));
