// Each icon module of lucide-react also exports the icon's shapes, which its
// declarations leave out; the code blocks build their icon from them.
export {};

declare module 'lucide-react/icons/copy' {
  export const __iconData: {
    name: string;
    size: number;
    node: [tag: string, attributes: Record<string, string>][];
  };
}
