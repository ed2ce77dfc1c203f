// The object the desktop host injects into its main window at document start.
// Its presence is what makes the page a desktop page; only src/bridge/ uses it.

export {};

declare global {
  interface ScrivletHost {
    /**
     * Runs a host command. Resolves with the command's payload (already parsed
     * JSON; null for commands without one). Rejects with the host's error
     * envelope `{ error, status }`, or with a plain text when the arguments
     * were malformed.
     */
    invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
    /**
     * Runs a host command whose one large text argument is `body`, sent as
     * the raw body of a request to the app's own scheme rather than inside a
     * message. Answers as `invoke` does.
     */
    upload(command: string, args: Record<string, unknown>, body: string): Promise<unknown>;
    /**
     * Subscribes to a host event; the handler receives the event's payload.
     * Resolves, once the subscription is in place, with the function that ends it.
     */
    listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
    /**
     * Shows the native dialog that chooses one folder, starting at
     * `defaultPath` when it is not empty. Resolves with the chosen path, or
     * null when the user cancelled.
     */
    pickFolder(options: { title: string; defaultPath?: string }): Promise<string | null>;
  }

  interface Window {
    __scrivlet?: ScrivletHost;
  }
}
