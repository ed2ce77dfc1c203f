// The copy button of code blocks, on the page: what its click does, and its
// icon. The button itself is written with the block (parse/CodeBlock.ts).

import { __iconData as copyIcon } from 'lucide-react/icons/copy';
import { openTag } from '../parse/markup';

const COPIED_FOR_MS = 1500;

/** Copies the text its block shows and says "Copied!" for a moment. */
export async function copyCode(button: Element): Promise<void> {
  const text = button.parentElement?.querySelector('.md-code-pre')?.textContent;
  if (text == null) return;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // A refused write leaves the button as it was.
    return;
  }
  button.className = 'md-copy-code is-copied';
  button.textContent = 'Copied!';
  window.setTimeout(() => {
    button.className = 'md-copy-code';
    button.textContent = 'Copy';
  }, COPIED_FOR_MS);
}

let copyIconInstalled = false;

/**
 * Gives the page the copy buttons' icon, as the stylesheet variable
 * --md-copy-icon: the buttons are written in the renderer's markup, and an
 * icon drawn by the stylesheet costs them no elements.
 */
export function installCopyIcon(doc: Document = document): void {
  if (copyIconInstalled) return;
  copyIconInstalled = true;
  let shapes = '';
  for (const [tag, attributes] of copyIcon.node) {
    const written = Object.entries(attributes).filter(([name]) => name !== 'key');
    shapes += `${openTag(tag, written)}</${tag}>`;
  }
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="black" ' +
    `stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${shapes}</svg>`;
  doc.documentElement.style.setProperty(
    '--md-copy-icon',
    `url("data:image/svg+xml,${encodeURIComponent(svg)}")`,
  );
}
