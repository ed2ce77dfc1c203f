// The zoom steps of the lightbox.

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 4;
const STEP = 0.25;

const round2 = (value: number) => Math.round(value * 100) / 100;

export function zoomIn(zoom: number): number {
  return Math.min(MAX_ZOOM, round2(zoom + STEP));
}

export function zoomOut(zoom: number): number {
  return Math.max(MIN_ZOOM, round2(zoom - STEP));
}
