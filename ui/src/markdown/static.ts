// The static rendering, for the export: apart from index.ts, whose importers
// are in the page's first chunk, because it brings the whole Markdown parser
// and sanitiser along.

export { renderStaticHtml, type StaticHtmlOptions } from './view/staticHtml';
export { diagramSources } from './parse/markdownToHtml';
