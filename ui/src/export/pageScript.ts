// The exported file's own behaviour: heading tracking, find, the saved
// state of fields, the zoom view and flow playback. The functions here are
// not called in the app: their source text is written into the exported
// file, so each must stand alone (no imports, nothing from outside its body).

export interface PageScriptConfig {
  /** The document's source text, one entry per line, for find's results. */
  lines: string[];
  /** The export's title, which names the saved copy. */
  title: string;
  /** Whether the file offers to save a copy with the fields' state. */
  saveState: boolean;
}

export function exportPageScript(config: PageScriptConfig): void {
  const start = () => {
    const root = document.querySelector<HTMLElement>('[data-export-document-root="true"]');
    const body = root?.querySelector<HTMLElement>('.markdown-body');
    if (!root || !body) return;

    // ---- heading tracking and the map ----
    const headings = Array.from(body.querySelectorAll<HTMLElement>('[data-doc-heading="true"]'));
    const links = Array.from(root.querySelectorAll<HTMLElement>('[data-heading-link]'));
    const headingId = (h: Element) => h.getAttribute('data-heading-id') || h.id;
    const setActiveHeading = (id: string | null) => {
      for (const link of links)
        link.classList.toggle(
          'is-active',
          id !== null && link.getAttribute('data-heading-link') === id,
        );
    };
    const track = () => {
      if (headings.length === 0) return;
      let current = headings[0];
      for (const h of headings) if (h.getBoundingClientRect().top <= 180) current = h;
      setActiveHeading(headingId(current));
    };
    track();
    window.addEventListener('scroll', track, { passive: true });
    window.addEventListener('resize', track);
    for (const link of links) {
      link.addEventListener('click', () => {
        const id = link.getAttribute('data-heading-link') ?? '';
        const heading = headings.find((h) => headingId(h) === id);
        if (!heading) return;
        heading.scrollIntoView({ behavior: 'smooth', block: 'start' });
        setActiveHeading(id);
        try {
          history.replaceState(history.state, '', `#${id}`);
        } catch {
          // A page without a history of its own (some viewers) keeps its URL.
        }
      });
    }

    // ---- find ----
    const q = <T extends Element>(name: string) =>
      root.querySelector<T>(`[data-export-search-${name}="true"]`);
    const input = q<HTMLInputElement>('input');
    const clear = q<HTMLButtonElement>('clear');
    const status = q<HTMLElement>('status');
    const prev = q<HTMLButtonElement>('prev');
    const next = q<HTMLButtonElement>('next');
    const results = q<HTMLElement>('results');
    let matches: { line: number; snippet: string }[] = [];
    let marks: HTMLElement[] = [];
    let active = 0;

    // Lower case by the locale's rules, with the index in the original text
    // of each lowered character (some characters lower to two).
    const lower = (text: string): { text: string; at: number[] | null } => {
      const whole = text.toLocaleLowerCase();
      if (whole.length === text.length) return { text: whole, at: null };
      let out = '';
      const at: number[] = [];
      for (let i = 0; i < text.length;) {
        const cp = text.codePointAt(i)!;
        const ch = String.fromCodePoint(cp);
        const lowered = ch.toLocaleLowerCase();
        for (let k = 0; k < lowered.length; k++) at.push(i);
        out += lowered;
        i += ch.length;
      }
      at.push(text.length);
      return { text: out, at };
    };
    const occurrences = (text: string, needle: string): [number, number][] => {
      const { text: low, at } = lower(text);
      const found: [number, number][] = [];
      for (let i = low.indexOf(needle); i >= 0; i = low.indexOf(needle, i + needle.length)) {
        found.push(at ? [at[i], at[i + needle.length]] : [i, i + needle.length]);
      }
      return found;
    };
    const removeMarks = (within: ParentNode) => {
      for (const mark of Array.from(
        within.querySelectorAll('mark[data-export-search-match="true"]'),
      )) {
        const parent = mark.parentNode;
        if (!parent) continue;
        parent.replaceChild(document.createTextNode(mark.textContent ?? ''), mark);
        parent.normalize();
      }
    };
    const markAll = (needle: string) => {
      const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
      const texts: Text[] = [];
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const parent = n.parentElement;
        if (!parent || !n.nodeValue?.trim()) continue;
        if (parent.closest('script, style, mark, svg')) continue;
        texts.push(n as Text);
      }
      const made: HTMLElement[] = [];
      for (const text of texts) {
        let rest = text;
        let offset = 0;
        for (const [s, e] of occurrences(text.nodeValue ?? '', needle)) {
          const match = rest.splitText(s - offset);
          rest = match.splitText(e - s);
          offset = e;
          const mark = document.createElement('mark');
          mark.setAttribute('data-export-search-match', 'true');
          match.parentNode!.replaceChild(mark, match);
          mark.appendChild(match);
          made.push(mark);
        }
      }
      return made;
    };
    const showActive = (scroll: boolean) => {
      marks.forEach((m, i) => m.classList.toggle('is-active', i === active));
      if (status) status.textContent = `${active + 1} of ${matches.length} matches`;
      if (results)
        Array.from(results.children).forEach((b, i) =>
          b.classList.toggle('is-active', i === active),
        );
      if (scroll) marks[active]?.scrollIntoView({ behavior: 'smooth', block: 'center' });
    };
    const runFind = () => {
      removeMarks(body);
      const needle = (input?.value ?? '').trim().toLocaleLowerCase();
      matches = [];
      marks = [];
      active = 0;
      if (results) results.replaceChildren();
      if (!needle) {
        if (status) status.textContent = 'Type to highlight matches in this file.';
        if (results) results.hidden = true;
      } else {
        config.lines.forEach((line, i) => {
          const count = occurrences(line, needle).length;
          const snippet = line.trim() || '(blank line)';
          for (let k = 0; k < count; k++) matches.push({ line: i + 1, snippet });
        });
        marks = markAll(needle);
        if (results) {
          results.hidden = false;
          if (matches.length === 0) {
            const none = document.createElement('p');
            none.className = 'export-search-empty';
            none.textContent = 'Try a different word or phrase.';
            results.append(none);
          }
          matches.forEach((match, i) => {
            const button = document.createElement('button');
            button.type = 'button';
            button.className = 'export-search-result';
            const line = document.createElement('span');
            line.className = 'export-search-result-line';
            line.textContent = `Line ${match.line}`;
            const snippet = document.createElement('span');
            snippet.className = 'export-search-result-snippet';
            snippet.textContent = match.snippet;
            button.append(line, snippet);
            button.addEventListener('click', () => {
              active = i;
              showActive(true);
            });
            results.append(button);
          });
        }
        if (matches.length === 0 && status) status.textContent = 'No matches in this document.';
        else showActive(false);
      }
      if (prev) prev.disabled = matches.length === 0;
      if (next) next.disabled = matches.length === 0;
    };
    const step = (by: number) => {
      if (matches.length === 0) return;
      active = (active + by + matches.length) % matches.length;
      showActive(true);
    };
    input?.addEventListener('input', runFind);
    prev?.addEventListener('click', () => step(-1));
    next?.addEventListener('click', () => step(1));
    clear?.addEventListener('click', () => {
      if (input) input.value = '';
      runFind();
      input?.focus();
    });

    // ---- the saved state of fields ----
    const save = root.querySelector<HTMLButtonElement>('[data-export-save-state="true"]');
    const saveStatus = root.querySelector<HTMLElement>('[data-export-save-status="true"]');
    let saveTimer: number | undefined;
    const fieldsOf = (within: Element) =>
      Array.from(
        within.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea'),
      );
    const ticks = (f: Element): f is HTMLInputElement =>
      f instanceof HTMLInputElement && (f.type === 'checkbox' || f.type === 'radio');
    if (config.saveState && save) {
      save.addEventListener('click', () => {
        const states = fieldsOf(body).map((f) => (ticks(f) ? f.checked : f.value));
        const copy = document.documentElement.cloneNode(true) as HTMLElement;
        const copyBody = copy.querySelector('.markdown-body');
        if (!copyBody) return;
        // Highlights and the zoom view are the reader's passing view, not state.
        removeMarks(copyBody);
        copy.querySelector('[data-lightbox-zoom-wrap="true"]')?.replaceChildren();
        fieldsOf(copyBody).forEach((field, i) => {
          const state = states[i];
          if (typeof state === 'boolean') {
            if (state) field.setAttribute('checked', '');
            else field.removeAttribute('checked');
          } else if (field instanceof HTMLTextAreaElement) field.textContent = state ?? '';
          else field.setAttribute('value', state ?? '');
        });
        const name =
          (config.title || '')
            .replace(/[^A-Za-z0-9_\s-]/g, '')
            .trim()
            .replace(/\s+/g, '-')
            .toLowerCase() || 'export';
        const blob = new Blob([`<!doctype html>\n${copy.outerHTML}`], { type: 'text/html' });
        const url = URL.createObjectURL(blob);
        const a = document.createElement('a');
        a.href = url;
        a.download = `${name}-saved.html`;
        document.body.append(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
        if (saveStatus) saveStatus.textContent = 'Saved!';
        clearTimeout(saveTimer);
        saveTimer = window.setTimeout(() => {
          if (saveStatus) saveStatus.textContent = '';
        }, 2000);
      });
    }

    // ---- flow playback ----
    const setupFlow = (block: Element): (() => void) | null => {
      const svg = block.querySelector<SVGSVGElement>('svg[data-flow-play-order]');
      const part = <T extends Element>(name: string) =>
        block.querySelector<T>(`[data-flow-static-${name}="true"]`);
      const play = part<HTMLButtonElement>('play');
      const back = part<HTMLButtonElement>('prev');
      const on = part<HTMLButtonElement>('next');
      const counter = part<HTMLElement>('counter');
      if (!svg || !play || !back || !on || !counter) return null;
      let order: string[] = [];
      try {
        const parsed: unknown = JSON.parse(svg.getAttribute('data-flow-play-order') ?? '');
        if (Array.isArray(parsed)) order = parsed.filter((id) => typeof id === 'string');
      } catch {
        order = [];
      }
      if (order.length === 0) {
        part('playbar')?.remove();
        return null;
      }
      const last = order.length - 1;
      let current: number | null = null;
      let timer: number | undefined;
      const draw = () => {
        for (const node of Array.from(svg.querySelectorAll('[data-flow-node]'))) {
          const at = order.indexOf(node.getAttribute('data-flow-node') ?? '');
          node.classList.toggle('flow-svg-node--active', current !== null && at === current);
          node.classList.toggle('flow-svg-node--done', current !== null && at >= 0 && at < current);
        }
        const live = current === null ? null : order[current];
        for (const edge of Array.from(svg.querySelectorAll('[data-flow-edge-target]')))
          edge.classList.toggle(
            'flow-svg-edge--live',
            edge.getAttribute('data-flow-edge-target') === live,
          );
        counter.textContent = `Step ${current === null ? '—' : current + 1} / ${order.length}`;
        // Previous leads from the first step back to none, as in the app.
        back.disabled = current === null;
        on.disabled = current === last;
        const running = timer !== undefined;
        play.textContent = running ? '⏸' : '▶';
        play.setAttribute('aria-label', running ? 'Pause' : 'Play');
        play.title = running ? 'Pause' : 'Play';
      };
      const stop = () => {
        clearInterval(timer);
        timer = undefined;
      };
      play.addEventListener('click', () => {
        if (timer !== undefined) stop();
        else {
          if (current === last) current = null;
          timer = window.setInterval(() => {
            current = current === null ? 0 : current + 1;
            if (current > last) {
              stop();
              current = null;
            }
            draw();
          }, 1500);
        }
        draw();
      });
      back.addEventListener('click', () => {
        stop();
        current = current === null || current === 0 ? null : current - 1;
        draw();
      });
      on.addEventListener('click', () => {
        stop();
        current = current === null ? 0 : Math.min(current + 1, last);
        draw();
      });
      draw();
      return stop;
    };
    for (const block of Array.from(body.querySelectorAll('[data-flow-static-block="true"]')))
      setupFlow(block);

    // ---- the zoom view ----
    const lb = <T extends Element>(name: string) =>
      document.querySelector<T>(`[data-lightbox-${name}="true"]`);
    const overlay = lb<HTMLElement>('overlay');
    const content = lb<HTMLElement>('content');
    const wrap = lb<HTMLElement>('zoom-wrap');
    const zoomIn = lb<HTMLButtonElement>('zoom-in');
    const zoomOut = lb<HTMLButtonElement>('zoom-out');
    const level = lb<HTMLElement>('zoom-level');
    const closeButton = lb<HTMLButtonElement>('close');
    if (overlay && content && wrap) {
      let zoom = 100;
      let stopCopy: (() => void) | null = null;
      const applyZoom = () => {
        wrap.style.width = `${zoom}%`;
        wrap.style.height = `${zoom}%`;
        if (level) level.textContent = `${Math.round(zoom)}%`;
        if (zoomOut) zoomOut.disabled = zoom <= 50;
        if (zoomIn) zoomIn.disabled = zoom >= 400;
      };
      const zoomBy = (by: number) => {
        zoom = Math.round(Math.min(400, Math.max(50, zoom + by)));
        applyZoom();
      };
      const close = () => {
        stopCopy?.();
        stopCopy = null;
        overlay.hidden = true;
        wrap.replaceChildren();
      };
      const open = (target: HTMLElement) => {
        close();
        const image = target.querySelector('img');
        if (image) {
          const copy = document.createElement('img');
          copy.src = image.getAttribute('src') ?? '';
          copy.alt = image.getAttribute('alt') ?? '';
          copy.draggable = false;
          wrap.append(copy);
        } else {
          const flow = target.closest('[data-flow-static-block="true"]');
          const copy = document.createElement('div');
          copy.className = 'export-zoom-copy';
          if (flow) copy.append(flow.cloneNode(true));
          else
            for (const child of Array.from(target.childNodes)) copy.append(child.cloneNode(true));
          for (const hint of Array.from(copy.querySelectorAll('.md-zoomable-hint'))) hint.remove();
          for (const frame of Array.from(copy.querySelectorAll('.md-zoomable')))
            frame.classList.remove('md-zoomable');
          wrap.append(copy);
          const copiedFlow = copy.querySelector('[data-flow-static-block="true"]');
          if (copiedFlow) stopCopy = setupFlow(copiedFlow);
        }
        zoom = 100;
        applyZoom();
        overlay.hidden = false;
        content.scrollTop = 0;
        content.scrollLeft = 0;
        closeButton?.focus();
      };
      body.addEventListener('click', (event) => {
        const target = (event.target as Element | null)?.closest?.('.md-zoomable');
        if (!target || !body.contains(target) || (event.target as Element).closest('a')) return;
        event.preventDefault();
        open(target as HTMLElement);
      });
      closeButton?.addEventListener('click', close);
      zoomIn?.addEventListener('click', () => zoomBy(25));
      zoomOut?.addEventListener('click', () => zoomBy(-25));
      overlay.addEventListener('click', (event) => {
        if (event.target === overlay) close();
      });
      document.addEventListener('keydown', (event) => {
        if (overlay.hidden) return;
        if (event.key === 'Escape') close();
        else if (event.key === '+' || event.key === '=') zoomBy(25);
        else if (event.key === '-') zoomBy(-25);
        else return;
        event.preventDefault();
      });
      let drag: { x: number; y: number } | null = null;
      content.addEventListener('mousedown', (event) => {
        if (event.button !== 0) return;
        drag = { x: event.clientX, y: event.clientY };
        event.preventDefault();
      });
      window.addEventListener('mousemove', (event) => {
        if (!drag) return;
        content.scrollLeft -= event.clientX - drag.x;
        content.scrollTop -= event.clientY - drag.y;
        drag = { x: event.clientX, y: event.clientY };
      });
      window.addEventListener('mouseup', () => (drag = null));
      document.documentElement.addEventListener('mouseleave', () => (drag = null));
    }
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
}

/** Print mode in a browser tab: the print dialog opens by itself once the page has loaded. */
export function exportPrintScript(): void {
  const wire = () => {
    document
      .querySelector('[data-export-print="true"]')
      ?.addEventListener('click', () => window.print());
    document
      .querySelector('[data-export-close="true"]')
      ?.addEventListener('click', () => window.close());
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
  const later = () =>
    setTimeout(() => {
      window.focus();
      window.print();
    }, 80);
  if (document.readyState === 'complete') later();
  else window.addEventListener('load', later);
}
