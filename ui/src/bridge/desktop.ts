// Direct access to the desktop host: commands without an HTTP-style route,
// event subscriptions and the unsaved-changes flag.

import type { DragDropPayload } from './types';
import { desktopHost as host, isDesktopApp } from './urls';

/** The message of `invokeDesktopCommand` outside the desktop app. */
export const ONLY_IN_DESKTOP = 'Only available in the desktop app';

/** Host event that carries the web view's drag-and-drop events. */
export const DRAG_DROP_EVENT = 'drag-drop';

/**
 * Runs a host command and resolves with its payload. A rejection is passed on
 * exactly as the host gave it (an error envelope or a plain text).
 */
export async function invokeCommand<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const h = host();
  if (!h) throw new Error(ONLY_IN_DESKTOP);
  return (await h.invoke(command, args)) as T;
}

/**
 * The text of a host failure: the envelope's `error`, else an `Error`'s
 * `message`, else the value itself as text (argument failures are plain text).
 */
export function hostErrorMessage(reason: unknown): string {
  if (typeof reason === 'object' && reason !== null) {
    const { error, message } = reason as { error?: unknown; message?: unknown };
    if (typeof error === 'string') return error;
    if (typeof message === 'string') return message;
  }
  return String(reason);
}

/** Like `invokeCommand`, but failures reject with an `Error` carrying the host's message. */
export async function invokeDesktopCommand<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  if (!isDesktopApp()) throw new Error(ONLY_IN_DESKTOP);
  try {
    return await invokeCommand<T>(command, args);
  } catch (reason) {
    throw new Error(hostErrorMessage(reason), { cause: reason });
  }
}

/**
 * Like `invokeDesktopCommand`, for a command whose large text argument
 * (tens of megabytes) goes to the host as `body`, streamed, instead of
 * inside the arguments.
 */
export async function uploadDesktopCommand<T = unknown>(
  command: string,
  args: Record<string, unknown>,
  body: string,
): Promise<T> {
  const h = host();
  if (!h) throw new Error(ONLY_IN_DESKTOP);
  try {
    return (await h.upload(command, args, body)) as T;
  } catch (reason) {
    throw new Error(hostErrorMessage(reason), { cause: reason });
  }
}

/**
 * Subscribes to a host event and returns at once a function that ends the
 * subscription. The host confirms subscriptions asynchronously; unsubscribing
 * before that cancels the subscription as soon as it is confirmed, and no
 * event reaches the handler in between. A failed subscription is ignored.
 * Outside the desktop app nothing is subscribed.
 */
export function listenHostEvent<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): () => void {
  const h = host();
  if (!h) return () => {};

  let cancelled = false;
  let unlisten: (() => void) | undefined;
  const stop = (fn: unknown) => {
    if (typeof fn !== 'function') return;
    try {
      fn();
    } catch {
      // Unsubscribing never fails for the caller.
    }
  };

  let subscription: Promise<() => void>;
  try {
    subscription = h.listen(event, (payload) => {
      if (!cancelled) handler(payload as T);
    });
  } catch {
    return () => {};
  }
  Promise.resolve(subscription).then(
    (fn) => {
      if (cancelled) stop(fn);
      else unlisten = fn;
    },
    () => {},
  );

  return () => {
    if (cancelled) return;
    cancelled = true;
    const fn = unlisten;
    unlisten = undefined;
    stop(fn);
  };
}

/** Subscribes to the window's drag-and-drop events; see `listenHostEvent`. */
export function listenDragDrop(handler: (payload: DragDropPayload) => void): () => void {
  return listenHostEvent<DragDropPayload>(DRAG_DROP_EVENT, handler);
}

/** Tells the host whether the editor holds unsaved edits. Fire and forget. */
export function setUnsavedChangesFlag(unsaved: boolean): void {
  if (!isDesktopApp()) return;
  invokeCommand('set_unsaved_changes', { unsaved: Boolean(unsaved) }).catch(() => {});
}
