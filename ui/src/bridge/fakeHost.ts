// A stand-in for the object the desktop host injects, for unit tests.

import { vi } from 'vitest';

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
type Listen = (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
type PickFolder = (options: { title: string; defaultPath?: string }) => Promise<string | null>;
type Upload = (command: string, args: Record<string, unknown>, body: string) => Promise<unknown>;

/** Installs a fake host on a fresh `window`; undo with `vi.unstubAllGlobals()`. */
export function installFakeHost(
  invoke: Invoke = async () => null,
  listen: Listen = async () => () => {},
  pickFolder: PickFolder = async () => null,
  upload: Upload = async () => null,
) {
  const host = {
    invoke: vi.fn(invoke),
    listen: vi.fn(listen),
    pickFolder: vi.fn(pickFolder),
    upload: vi.fn(upload),
  };
  vi.stubGlobal('window', { __scrivlet: host });
  return host;
}
