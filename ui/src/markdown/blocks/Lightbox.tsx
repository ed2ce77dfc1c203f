import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { LightboxContext, type LightboxControls, type LightboxPayload } from './lightboxContext';
import { MAX_ZOOM, MIN_ZOOM, zoomIn, zoomOut } from './lightboxState';

interface Pan {
  x: number;
  y: number;
  left: number;
  top: number;
}

function LightboxOverlay({ payload, onClose }: { payload: LightboxPayload; onClose(): void }) {
  const [zoom, setZoom] = useState(1);
  const [panning, setPanning] = useState(false);
  const content = useRef<HTMLDivElement>(null);
  const pan = useRef<Pan | null>(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
      else if (event.key === '+' || event.key === '=') setZoom(zoomIn);
      else if (event.key === '-') setZoom(zoomOut);
      else return;
      event.preventDefault();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);

  useEffect(() => {
    if (!panning) return;
    const onMove = (event: PointerEvent) => {
      const start = pan.current;
      const box = content.current;
      if (!start || !box) return;
      box.scrollLeft = start.left - (event.clientX - start.x);
      box.scrollTop = start.top - (event.clientY - start.y);
    };
    const onUp = () => {
      pan.current = null;
      setPanning(false);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
    };
  }, [panning]);

  const startPan = (event: ReactPointerEvent<HTMLDivElement>) => {
    const box = content.current;
    if (event.button !== 0 || !box) return;
    pan.current = { x: event.clientX, y: event.clientY, left: box.scrollLeft, top: box.scrollTop };
    setPanning(true);
  };

  const onOverlayClick = (event: ReactMouseEvent) => {
    if (event.target === event.currentTarget) onClose();
  };

  const isNode = payload.kind === 'node';
  return (
    <div
      className="md-lightbox-overlay"
      role="dialog"
      aria-modal="true"
      aria-label={payload.alt || 'Expanded view'}
      onClick={onOverlayClick}
    >
      {!isNode && (
        <div className="md-lightbox-toolbar">
          <button
            type="button"
            aria-label="Zoom out"
            disabled={zoom <= MIN_ZOOM}
            onClick={() => setZoom(zoomOut)}
          >
            −
          </button>
          <span className="md-lightbox-zoom">{Math.round(zoom * 100)}%</span>
          <button
            type="button"
            aria-label="Zoom in"
            disabled={zoom >= MAX_ZOOM}
            onClick={() => setZoom(zoomIn)}
          >
            +
          </button>
        </div>
      )}
      <button type="button" className="md-lightbox-close" aria-label="Close" onClick={onClose}>
        ×
      </button>
      {isNode ? (
        <div className="md-lightbox-content md-lightbox-content--node">{payload.node}</div>
      ) : (
        <div
          ref={content}
          className={`md-lightbox-content${panning ? ' is-panning' : ''}`}
          onPointerDown={startPan}
        >
          <div
            className="md-lightbox-zoom-wrap"
            style={{ width: `${zoom * 100}%`, height: `${zoom * 100}%` }}
          >
            {payload.kind === 'image' ? (
              <img src={payload.src} alt={payload.alt} draggable={false} />
            ) : (
              // Diagram markup produced by our own diagram renderers.
              <div
                className="md-lightbox-html"
                dangerouslySetInnerHTML={{ __html: payload.html }}
              />
            )}
          </div>
        </div>
      )}
    </div>
  );
}

/** Lets anything inside it show a payload enlarged, over the whole window. */
export function Lightbox({ children }: { children: ReactNode }) {
  // Each opening counts, so that a new payload starts afresh at zoom 1.
  const [shown, setShown] = useState<{ payload: LightboxPayload | null; serial: number }>({
    payload: null,
    serial: 0,
  });
  const close = useCallback(() => setShown((s) => ({ payload: null, serial: s.serial })), []);
  const controls = useMemo<LightboxControls>(
    () => ({ open: (payload) => setShown((s) => ({ payload, serial: s.serial + 1 })), close }),
    [close],
  );
  return (
    <LightboxContext.Provider value={controls}>
      {children}
      {shown.payload &&
        createPortal(
          <LightboxOverlay key={shown.serial} payload={shown.payload} onClose={close} />,
          document.body,
        )}
    </LightboxContext.Provider>
  );
}
