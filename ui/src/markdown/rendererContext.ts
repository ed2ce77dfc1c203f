/** Called when the reader follows a link to another document; `fragment` is "" or "#…". */
export type InternalLinkHandler = (path: string, fragment?: string) => void;
