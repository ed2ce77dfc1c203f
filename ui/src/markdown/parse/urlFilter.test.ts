import { describe, expect, it } from 'vitest';
import { filterAttribute, filterStyle, isAllowedUrl } from './urlFilter';

describe('isAllowedUrl', () => {
  it.each([
    'docs/a.md',
    '../img/a.png',
    '#top',
    '?q=1',
    '/abs/path',
    'a/b:c',
    'https://example.com',
    'HTTP://EXAMPLE.COM',
    'mailto:me@example.com',
    'MailTo:me@example.com',
    'irc://irc.example.net',
    'ircs://irc.example.net',
    'xmpp:me@example.com',
    '',
  ])('keeps %j', (url) => {
    expect(isAllowedUrl(url)).toBe(true);
  });

  it.each([
    'javascript:alert(1)',
    'JaVaScRiPt:alert(1)',
    ' \u0001javascript:alert(1)',
    'java\tscript:alert(1)',
    'java\nscript:alert(1)',
    'java\rscript:alert(1)',
    'vbscript:msgbox(1)',
    'data:text/html,<script>alert(1)</script>',
    'DATA:image/png;base64,AAAA',
    'file:///etc/passwd',
    'ftp://example.com',
    'blob:scrivlet://localhost/x',
    'project-asset://localhost/x',
    'java\u0000script:alert(1)',
  ])('refuses %j', (url) => {
    expect(isAllowedUrl(url)).toBe(false);
  });
});

describe('filterStyle', () => {
  it.each([
    ['color:red', 'color:red'],
    [
      'margin:0 4px 0 0;vertical-align:middle;accent-color:var(--accent)',
      'margin:0 4px 0 0;vertical-align:middle;accent-color:var(--accent)',
    ],
    ['background:url(img/a.png)', 'background:url(img/a.png)'],
    [
      'background:url("https://example.com/a.png");color:red',
      'background:url("https://example.com/a.png");color:red',
    ],
    ['font-family:"Note: a"', 'font-family:"Note: a"'],
  ])('keeps %j', (style, expected) => {
    expect(filterStyle(style)).toBe(expected);
  });

  it.each([
    ['background:url(javascript:alert(1));color:red', 'color:red'],
    ["background-image:url('JAVASCRIPT:alert(1)')", ''],
    ['background:u\\72l(javascript:alert(1))', ''],
    ['background:url(java\\73 cript:alert(1))', ''],
    ['background:url(/**/javascript:alert(1))', ''],
    ['color:red;background-image:image-set("data:image/png;base64,AA" 1x)', 'color:red'],
    ['list-style:url(data:image/svg+xml,<svg></svg>)', ''],
    ['background:url("a;b");cursor:url(vbscript:x),auto', 'background:url("a;b")'],
    ["background:url(data:image/svg+xml,%3Csvg onload='x()'/%3E)", ''],
    ['width:expression(alert(1));color:red', 'color:red'],
    ['behavior:url(x.htc)', ''],
    ['-moz-binding:url(x.xml#y);margin:0', 'margin:0'],
  ])('drops the loading or scripting declaration of %j', (style, expected) => {
    expect(filterStyle(style)).toBe(expected);
  });
});

describe('filterAttribute', () => {
  it.each<[string, string, string | null]>([
    ['href', 'docs/a.md', 'docs/a.md'],
    ['HREF', 'JavaScript:x()', null],
    ['xlink:href', 'javascript:x()', null],
    ['href', ' ', null],
    ['src', '', ''],
    ['poster', 'data:image/png,AA', null],
    ['srcset', 'a.png 1x, https://x.org/b.png 2x', 'a.png 1x, https://x.org/b.png 2x'],
    ['srcset', 'a.png 1x, data:image/png,AA 2x', null],
    ['style', 'color:red;background:url(javascript:x)', 'color:red'],
    ['title', 'javascript:x()', 'javascript:x()'],
  ])('%s=%j → %j', (name, value, expected) => {
    expect(filterAttribute(name, value)).toBe(expected);
  });
});
