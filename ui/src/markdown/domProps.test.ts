// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { elementProps, styleObject } from './domProps';

function first(html: string): Element {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content.firstElementChild!;
}

describe('elementProps', () => {
  it.each<[string, Record<string, unknown>]>([
    [
      '<td class="x" colspan="2" rowspan="3" data-k="v" aria-label="L">',
      { className: 'x', colSpan: '2', rowSpan: '3', 'data-k': 'v', 'aria-label': 'L' },
    ],
    ['<label for="a" tabindex="0">', { htmlFor: 'a', tabIndex: '0' }],
    ['<details open="">', { open: true }],
    [
      '<input type="checkbox" checked="" disabled="">',
      { type: 'checkbox', defaultChecked: true, disabled: true },
    ],
    [
      '<input type="text" value="v" readonly="" maxlength="4">',
      { type: 'text', defaultValue: 'v', readOnly: true, maxLength: '4' },
    ],
    ['<li value="3">', { value: '3' }],
    ['<div key="k" ref="r" children="c" onclick="x()" title="t">', { title: 't' }],
    [
      '<svg viewBox="0 0 1 1" stroke-width="2" xmlns:xlink="http://www.w3.org/1999/xlink">',
      { viewBox: '0 0 1 1', strokeWidth: '2', xmlnsXlink: 'http://www.w3.org/1999/xlink' },
    ],
  ])('%s', (html, props) => {
    expect(elementProps(first(html))).toEqual(props);
  });

  it('leaves out empty link targets, which would point at the page itself', () => {
    const svg = first('<svg><a href="" xlink:href=" "><text>x</text></a><a href="#k"></a></svg>');
    const [empty, kept] = Array.from(svg.querySelectorAll('a'));
    expect(elementProps(empty)).toEqual({});
    expect(elementProps(kept)).toEqual({ href: '#k' });
  });

  it('gives a textarea its text as default value', () => {
    expect(elementProps(first('<textarea rows="3">hello</textarea>'))).toEqual({
      rows: '3',
      defaultValue: 'hello',
    });
  });

  it('lets a select say which options are chosen', () => {
    const one =
      '<select><option value="a">A</option><option value="b" selected>B</option></select>';
    const many =
      '<select multiple><option selected>A</option><option>B</option><option selected value="c">C</option></select>';
    expect(elementProps(first(one))).toEqual({ defaultValue: 'b' });
    expect(elementProps(first(many))).toEqual({ multiple: true, defaultValue: ['A', 'c'] });
    expect(elementProps(first(one).querySelector('option[selected]')!)).toEqual({ value: 'b' });
  });
});

describe('styleObject', () => {
  it('turns declarations into React style keys', () => {
    expect(
      styleObject(
        'margin:0 4px 0 0; vertical-align : middle;accent-color:var(--accent);--My-Var: 1px; -webkit-line-clamp:2;-ms-transform:none;color:red !important;background:url("a;b");broken;:x',
      ),
    ).toEqual({
      margin: '0 4px 0 0',
      verticalAlign: 'middle',
      accentColor: 'var(--accent)',
      '--My-Var': '1px',
      WebkitLineClamp: '2',
      msTransform: 'none',
      color: 'red',
      background: 'url("a;b")',
    });
  });
});
