// Images of a live document that cannot load show their alt text instead of
// an empty box; <picture> sources follow the app's theme as it changes.

import { applyColorScheme } from '../page/colorScheme';
import { IMAGE_ALT_CLASS, ZOOM_ATTRIBUTE } from '../parse/elements';

/** Replaces an image (or the <picture> holding it) by its alt text; a figure stops enlarging. */
export function showAltText(img: HTMLImageElement): void {
  const text = img.ownerDocument.createElement('span');
  text.className = IMAGE_ALT_CLASS;
  text.textContent = img.getAttribute('alt') ?? '';
  const frame = img.closest('.md-image-frame');
  if (frame) {
    frame.classList.remove('md-zoomable');
    frame.removeAttribute(ZOOM_ATTRIBUTE);
    frame.removeAttribute('title');
    frame.querySelector(':scope > .md-zoomable-hint')?.remove();
  }
  const parent = img.parentElement;
  (parent?.localName === 'picture' ? parent : img).replaceWith(text);
}

/** Images with nothing to load (their target was refused or empty) show their alt text at once. */
export function showAltOfEmptyImages(root: ParentNode): void {
  for (const img of root.querySelectorAll<HTMLImageElement>('img:not([src]):not([srcset])')) {
    if (!img.closest('picture')) showAltText(img);
  }
}

/**
 * Watches the images under `host`: one that fails to load shows its alt
 * text, and pictures choose their source again when the page's theme
 * changes. Answers the function that stops watching.
 */
export function watchImages(host: HTMLElement): () => void {
  const onError = (event: Event) => {
    const target = event.target;
    if (target instanceof HTMLImageElement && host.contains(target)) showAltText(target);
  };
  // Load errors do not bubble: caught on their way down.
  host.addEventListener('error', onError, true);
  const root = host.ownerDocument.documentElement;
  const themes = new MutationObserver(() => applyColorScheme(host));
  themes.observe(root, { attributes: true, attributeFilter: ['style', 'data-theme'] });
  return () => {
    host.removeEventListener('error', onError, true);
    themes.disconnect();
  };
}
