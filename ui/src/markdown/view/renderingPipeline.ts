// What a document view runs of the rendering stages: the Markdown parser with
// its plugins and entity tables, the HTML sanitiser and the renderers. It is
// a chunk of its own (see pipeline.ts), the largest part of the page's script
// after React, which the app's first screen does not need.

export { renderLater, renderNow } from '../live/schedule';
export { renderStatic } from './staticHtml';
