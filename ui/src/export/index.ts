// The export's entry, loaded when an export button is pressed: what the two
// buttons do, on the desktop through the host, in a browser through the page.

import { invokeDesktopCommand, isDesktopApp, uploadDesktopCommand } from '../bridge';
import { buildExportDocument } from './document';
import type { ExportRequest } from './request';

export { buildExportDocument, composeExportDocument, exportMapMarkup } from './document';
export { flowDiagramSvg } from './flowSvg';
export { renderExportBody, inlineExportImages } from './body';
export { buildExportRequest, exportFileName } from './request';
export { readExportTheme } from './theme';

export const PRINT_BLOCKED = 'The print export window was blocked by the browser.';

interface SavedExport {
  path?: string | null;
}

/**
 * Hands the finished file to the host, which asks where to save it and
 * writes it there: the written path, or null when the user cancelled. The
 * file (tens of megabytes with images) goes as the body of an upload, which
 * the host streams to disk.
 */
export async function saveExportFile(fileName: string, html: string): Promise<string | null> {
  const saved = await uploadDesktopCommand<SavedExport | null>(
    'save_export_html',
    { fileName },
    html,
  );
  return typeof saved?.path === 'string' && saved.path ? saved.path : null;
}

/**
 * Saves the document as one HTML file. On the desktop the host asks where;
 * the written path, or null when the user cancelled. In a browser the file
 * is offered as a download (null: the browser says where it went).
 */
export async function downloadExport(
  request: ExportRequest,
  theme: string,
): Promise<string | null> {
  const html = await buildExportDocument({ ...request, mode: 'download', theme });
  if (isDesktopApp()) return saveExportFile(request.filename, html);
  const url = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = request.filename;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  return null;
}

/** Opens the document for printing: the host's preview window, or a new browser window. */
export async function printExport(request: ExportRequest, theme: string): Promise<void> {
  if (isDesktopApp()) {
    const html = await buildExportDocument({ ...request, mode: 'print', theme, nativePrint: true });
    await invokeDesktopCommand('print_export_html', { title: request.title, html });
    return;
  }
  // Opened before the document is built: a window opened later is no longer
  // the click's, and browsers block it.
  const win = window.open('', '_blank');
  if (!win) throw new Error(PRINT_BLOCKED);
  win.document.title = `${request.title} — Preparing print export`;
  win.document.body.textContent = 'Preparing print export…';
  try {
    const html = await buildExportDocument({
      ...request,
      mode: 'print',
      theme,
      nativePrint: false,
    });
    win.document.open();
    win.document.write(html);
    win.document.close();
  } catch (error) {
    win.close();
    throw error;
  }
}
