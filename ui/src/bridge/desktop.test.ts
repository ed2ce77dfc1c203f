import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  invokeCommand,
  invokeDesktopCommand,
  listenDragDrop,
  listenHostEvent,
  setUnsavedChangesFlag,
  uploadDesktopCommand,
} from './desktop';
import { installFakeHost } from './fakeHost';

afterEach(() => {
  vi.unstubAllGlobals();
});

/** A host whose subscriptions complete only when the test says so. */
function hostWithPendingListen() {
  const unlisten = vi.fn();
  let complete!: () => void;
  let fail!: (reason: unknown) => void;
  let emit!: (payload: unknown) => void;
  const host = installFakeHost(undefined, (_event, handler) => {
    emit = handler;
    return new Promise((resolve, reject) => {
      complete = () => resolve(unlisten);
      fail = reject;
    });
  });
  return {
    host,
    unlisten,
    complete: () => complete(),
    fail: (r: unknown) => fail(r),
    emit: (p: unknown) => emit(p),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('invokeCommand', () => {
  it('sends an empty argument object by default and resolves with the payload', async () => {
    const host = installFakeHost(async () => ({ projects: [] }));
    await expect(invokeCommand('list_projects')).resolves.toEqual({ projects: [] });
    expect(host.invoke).toHaveBeenCalledWith('list_projects', {});
  });

  it('passes the host rejection on unchanged', async () => {
    const envelope = { error: 'Project not found', status: 404 };
    installFakeHost(() => Promise.reject(envelope));
    await expect(invokeCommand('watch_project', { projectId: 'x' })).rejects.toBe(envelope);
  });
});

describe('invokeDesktopCommand', () => {
  it('refuses outside the desktop app', async () => {
    vi.stubGlobal('window', {});
    await expect(invokeDesktopCommand('unwatch_project')).rejects.toThrow(
      'Only available in the desktop app',
    );
  });

  it.each([
    [{ error: 'Project not found', status: 404 }, 'Project not found'],
    [
      'invalid args `path` for command `inspect_dropped_path`: command inspect_dropped_path missing required key path',
      'invalid args `path` for command `inspect_dropped_path`: command inspect_dropped_path missing required key path',
    ],
    [new TypeError('bad'), 'bad'],
  ])('rejects %j with an Error reading %j', async (reason, message) => {
    installFakeHost(() => Promise.reject(reason));
    const error = await invokeDesktopCommand('inspect_dropped_path', {}).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
  });
});

describe('uploadDesktopCommand', () => {
  it('hands the body to the host beside the other arguments and resolves with the payload', async () => {
    const host = installFakeHost(undefined, undefined, undefined, async () => ({
      path: '/x.html',
    }));
    await expect(
      uploadDesktopCommand('save_export_html', { fileName: 'x.html' }, '<p>big</p>'),
    ).resolves.toEqual({ path: '/x.html' });
    expect(host.upload).toHaveBeenCalledWith(
      'save_export_html',
      { fileName: 'x.html' },
      '<p>big</p>',
    );
    expect(host.invoke).not.toHaveBeenCalled();
  });

  it.each([
    [{ error: 'Permission denied', status: 500 }, 'Permission denied'],
    [new Error('Not allowed'), 'Not allowed'],
  ])('rejects %j with an Error reading %j', async (reason, message) => {
    installFakeHost(undefined, undefined, undefined, () => Promise.reject(reason));
    const error = await uploadDesktopCommand('save_export_html', {}, '').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
  });

  it('refuses outside the desktop app', async () => {
    vi.stubGlobal('window', {});
    await expect(uploadDesktopCommand('save_export_html', {}, '')).rejects.toThrow(
      'Only available in the desktop app',
    );
  });
});

describe('listenHostEvent', () => {
  it('delivers payloads and unsubscribes at once once subscribed', async () => {
    const { host, unlisten, complete, emit } = hostWithPendingListen();
    const handler = vi.fn();
    const unsubscribe = listenHostEvent('menu-action', handler);
    expect(host.listen).toHaveBeenCalledWith('menu-action', expect.any(Function));

    complete();
    await settle();
    emit('reload');
    expect(handler).toHaveBeenCalledWith('reload');

    unsubscribe();
    unsubscribe();
    expect(unlisten).toHaveBeenCalledOnce();
  });

  it('cancels a subscription that completes after unsubscribing, and drops events meanwhile', async () => {
    const { unlisten, complete, emit } = hostWithPendingListen();
    const handler = vi.fn();
    const unsubscribe = listenHostEvent('docs-changed', handler);

    unsubscribe();
    expect(unlisten).not.toHaveBeenCalled();
    emit({ projectId: 'p', paths: ['a.md'] });
    complete();
    await settle();

    expect(unlisten).toHaveBeenCalledOnce();
    expect(handler).not.toHaveBeenCalled();
  });

  it('ignores a failed subscription', async () => {
    const { fail } = hostWithPendingListen();
    const unsubscribe = listenHostEvent('update-progress', vi.fn());
    fail(new Error('no such event'));
    await settle();
    expect(() => unsubscribe()).not.toThrow();
  });

  it('does nothing outside the desktop app', () => {
    vi.stubGlobal('window', {});
    expect(() => listenHostEvent('menu-action', vi.fn())()).not.toThrow();
  });

  it('takes drag-and-drop from the "drag-drop" event', async () => {
    const { host, emit } = hostWithPendingListen();
    const handler = vi.fn();
    listenDragDrop(handler);
    emit({ type: 'drop', paths: ['/home/me/docs'] });
    expect(host.listen).toHaveBeenCalledWith('drag-drop', expect.any(Function));
    expect(handler).toHaveBeenCalledWith({ type: 'drop', paths: ['/home/me/docs'] });
  });
});

describe('setUnsavedChangesFlag', () => {
  it('sends the flag and swallows a failure', async () => {
    const host = installFakeHost(() => Promise.reject('invalid args'));
    setUnsavedChangesFlag(true);
    await settle();
    expect(host.invoke).toHaveBeenCalledWith('set_unsaved_changes', { unsaved: true });
  });

  it('sends nothing outside the desktop app', () => {
    vi.stubGlobal('window', {});
    expect(() => setUnsavedChangesFlag(false)).not.toThrow();
  });
});
