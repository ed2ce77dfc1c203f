// What the draw.io viewer is given for a block: pure, so that the export
// builds the same configuration.

export interface DrawioViewerConfig {
  highlight: string;
  nav: boolean;
  resize: boolean;
  toolbar: string;
  lightbox: boolean;
  xml: string;
}

/**
 * The viewer's configuration for a block's text. Text that is not XML is
 * the content of one diagram (draw.io's compressed form) and is wrapped in
 * an mxfile of its own.
 */
export function drawioViewerConfig(text: string): DrawioViewerConfig {
  const trimmed = text.trim();
  const xml = trimmed.startsWith('<') ? trimmed : `<mxfile><diagram>${trimmed}</diagram></mxfile>`;
  return {
    highlight: '#0000ff',
    nav: true,
    resize: true,
    toolbar: 'zoom layers',
    lightbox: false,
    xml,
  };
}
