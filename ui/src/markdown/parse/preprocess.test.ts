import { describe, expect, it } from 'vitest';
import {
  CHECKBOX_STYLE,
  expandCheckboxGlyphs,
  expandTagShortcodes,
  preprocessMarkdown,
  wrapSpacedLinkTargets,
} from './preprocess';

const box = `<input type="checkbox" style="${CHECKBOX_STYLE}">`;
const checked = `<input type="checkbox" checked style="${CHECKBOX_STYLE}">`;

describe('wrapSpacedLinkTargets', () => {
  it.each([
    ['[notes](my notes.md)', '[notes](<my notes.md>)'],
    ['[n](my\tnotes.md)', '[n](<my\tnotes.md>)'],
    ['[n](my notes.md "The title")', '[n](<my notes.md> "The title")'],
    ['[n](my notes.md "a \\"quoted\\" title")', '[n](<my notes.md> "a \\"quoted\\" title")'],
    ['[n]( my notes.md )', '[n]( <my notes.md> )'],
    ['![img](shots/first shot.png)', '![img](<shots/first shot.png>)'],
    ['[a](x.md) and [b](y z.md)', '[a](x.md) and [b](<y z.md>)'],
    ['[[x]](a b.md)', '[[x]](<a b.md>)'],
    ["[n](my notes.md 'single')", "[n](<my notes.md> 'single')"],
    ['[n](my notes.md "title"  )', '[n](<my notes.md> "title"  )'],
    ["![i](a b.png 'it\\'s')", "![i](<a b.png> 'it\\'s')"],
  ])('wraps %j', (input, output) => {
    expect(wrapSpacedLinkTargets(input)).toBe(output);
  });

  it.each([
    ['destination with parentheses', '[x](a (b).md)'],
    ['no blank', '[x](a.md)'],
    ['only a title', '[x](a.md "title")'],
    ['already in angle brackets', '[x](<a b.md>)'],
    ['empty destination', '[x]()'],
    ['line break before the closing parenthesis', '[x](a b\n.md)'],
    ['no closing parenthesis', '[x](a b.md'],
    ['text ends after the opening', '[x]('],
    ['inside inline code', '`[x](a b.md)`'],
    ['inside a backtick fence', '```\n[x](a b.md)\n```'],
    ['inside a tilde fence', '~~~\n[x](a b.md)\n~~~'],
    ['a title in single quotes', "[a](/url 'title')"],
    ['a title in parentheses', '[a](/url (title))'],
    ['blanks around a double-quoted title', '![b](/p.jpg  "title"   )'],
    ['a tab before the title', '[a](/url\t"title")'],
    ['a title with blanks and quotes inside', `[a](x.md "it's \\"fine\\"")`],
    ['blanks around the destination only', '[a](  x.md  )'],
  ])('leaves %s alone', (_, input) => {
    expect(wrapSpacedLinkTargets(input)).toBe(input);
  });
});

describe('expandTagShortcodes', () => {
  it.each([
    ['{{br}}', '<br>'],
    ['{{BR}}', '<br>'],
    ['{{ hr }}', '<hr>'],
    ['{{wbr}}', '<wbr>'],
    ['{{input type="text" placeholder="Name"}}', '<input type="text" placeholder="Name">'],
    ['{{img src="a.png" alt="A"}}', '<img src="a.png" alt="A">'],
    ['{{ textarea rows=3 }}', '<textarea rows=3></textarea>'],
    ['{{textarea}}', '<textarea></textarea>'],
    ['a{{br}}b{{br}}c', 'a<br>b<br>c'],
    ['{{{br}}}', '{<br>}'],
  ])('expands %j', (input, output) => {
    expect(expandTagShortcodes(input)).toBe(output);
  });

  it.each([
    ['an unknown name', '{{name}}'],
    ['a script', '{{script src=x.js}}'],
    ['an empty shortcode', '{{}}'],
    ['no closing braces', '{{br'],
    ['inline code', '`{{br}}`'],
    ['a fence', '```\n{{br}}\n```'],
  ])('leaves %s as written', (_, input) => {
    expect(expandTagShortcodes(input)).toBe(input);
  });
});

describe('expandCheckboxGlyphs', () => {
  it.each([
    ['☐ todo', `${box} todo`],
    ['☑ done', `${checked} done`],
    ['☒ crossed', `${checked} crossed`],
    ['☐☑', `${box}${checked}`],
    ['~☐ ~~☑', `~${box} ~~${checked}`],
  ])('expands %j', (input, output) => {
    expect(expandCheckboxGlyphs(input)).toBe(output);
  });

  it('leaves glyphs in code alone, and rewrites after the code ends', () => {
    expect(expandCheckboxGlyphs('```\n☐\n```\n☐ `☐` ~~~ ☐ ~~~')).toBe(
      `\`\`\`\n☐\n\`\`\`\n${box} \`☐\` ~~~ ☐ ~~~`,
    );
  });

  it('protects to the end of the text when a fence never closes', () => {
    expect(expandCheckboxGlyphs('☐ ```\n☐')).toBe(`${box} \`\`\`\n☐`);
  });
});

describe('preprocessMarkdown', () => {
  it('runs the three passes in order', () => {
    expect(preprocessMarkdown('☐ [x](a b.md){{br}}')).toBe(`${box} [x](<a b.md>)<br>`);
  });

  it('keeps every line where it was', () => {
    const source =
      '# A\n\n[x](a b.md)\r\n{{textarea\nrows=2}}\n{{\ninput a=1\nb=2\n}}\n☐ one\n```\n☐\n```\n## B\n';
    const lines = (text: string) => text.split(/\r?\n/).length;
    expect(lines(preprocessMarkdown(source))).toBe(lines(source));
  });
});
