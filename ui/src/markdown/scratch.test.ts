// @vitest-environment jsdom
import { it } from 'vitest';
import { renderMarkdownHtml } from './pipeline';
it('x', () => {
  console.log(
    renderMarkdownHtml(
      '<video poster="ftp://x/p.png" src="clip.mp4"></video>\n\n<img srcset="a.png 1x, ftp://x/b.png 2x">\n\n<img srcset="a.png 1x, b.png 2x">',
    ),
  );
});
