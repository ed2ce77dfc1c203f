import { ZoomableMedia } from './ZoomableMedia';

interface MarkdownImageProps {
  /** Where the image loads from (already resolved); "" when it cannot load. */
  src: string;
  alt: string;
  props: Record<string, unknown>;
}

/** An image of a document, enlargeable in the lightbox. */
export function MarkdownImage({ src, alt, props }: MarkdownImageProps) {
  const className = props.className ? `md-image ${props.className}` : 'md-image';
  return (
    <ZoomableMedia
      as="span"
      className="md-image-frame"
      payload={src ? { kind: 'image', src, alt } : null}
    >
      <img {...props} className={className} src={src || undefined} alt={alt} />
    </ZoomableMedia>
  );
}
