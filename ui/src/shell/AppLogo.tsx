// The "#" sign of the product: two slanted and two horizontal strokes, dots
// on three crossings and a highlighted dot on the upper right one.

interface AppLogoProps {
  /** "mark" follows the theme; "tile" is the fixed-colour square. */
  variant?: 'mark' | 'tile';
  size?: number;
  className?: string;
}

// Crossings of the slanted strokes (15,6)→(11,34) and (29,6)→(25,34) with
// the horizontal strokes at y = 14 and y = 26.
const CROSSINGS = [
  { x: 13.86, y: 14 },
  { x: 12.14, y: 26 },
  { x: 26.14, y: 26 },
];
const HOT = { x: 27.86, y: 14 };

const TILE = { square: '#07111f', line: '#7dd3fc', hot: '#fbbf24', ring: '#0b1a30' };
const MARK = { line: 'var(--logo-line)', hot: 'var(--logo-hot)', ring: 'var(--logo-ring)' };

export function AppLogo({ variant = 'mark', size = 34, className }: AppLogoProps) {
  const colours = variant === 'tile' ? TILE : MARK;
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 40 40"
      aria-hidden="true"
      focusable="false"
      data-variant={variant}
    >
      {variant === 'tile' && <rect width="40" height="40" rx="10" fill={TILE.square} />}
      <g stroke={colours.line} strokeWidth="3" strokeLinecap="round" fill="none">
        <path d="M15 6 L11 34" />
        <path d="M29 6 L25 34" />
        <path d="M6 14 H34" />
        <path d="M6 26 H34" />
      </g>
      {CROSSINGS.map(({ x, y }) => (
        <circle
          key={`${x},${y}`}
          cx={x}
          cy={y}
          r="2.5"
          fill={colours.line}
          stroke={colours.ring}
          strokeWidth="1.1"
        />
      ))}
      <circle
        cx={HOT.x}
        cy={HOT.y}
        r="3.6"
        fill={colours.hot}
        stroke={colours.ring}
        strokeWidth="1.1"
      />
    </svg>
  );
}
