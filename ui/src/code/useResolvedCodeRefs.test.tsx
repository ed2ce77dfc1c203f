// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { resolveCodeRefs, useResolvedCodeRefs, type ResolvedCodeRefs } from './useResolvedCodeRefs';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const fetchMock = vi.fn<typeof fetch>();

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  fetchMock.mockReset();
  document.body.innerHTML = '';
});

const answer = (resolved: unknown, status = 200) =>
  new Response(JSON.stringify({ resolved }), { status });

it.each([
  [
    'keeps non-empty paths only',
    answer({ 'a.ts': 'src/a.ts', 'b.ts': null, 'c.ts': '' }),
    [['a.ts', 'src/a.ts']],
  ],
  ['a refusal gives no links', answer({ 'a.ts': 'src/a.ts' }, 500), []],
  ['an answer without a map gives no links', new Response('{}'), []],
])('resolveCodeRefs %s', async (_, response, expected) => {
  fetchMock.mockResolvedValueOnce(response);
  expect([...(await resolveCodeRefs(['a.ts'], 'docs/x.md', 'p'))]).toEqual(expected);
  const [url, init] = fetchMock.mock.calls[0];
  expect(String(url)).toBe('/api/code-files/resolve?projectId=p');
  expect(JSON.parse(String(init?.body))).toEqual({ from: 'docs/x.md', refs: ['a.ts'] });
});

it('resolveCodeRefs gives no links when the call fails', async () => {
  fetchMock.mockRejectedValueOnce(new TypeError('offline'));
  expect((await resolveCodeRefs(['a.ts'], '', 'p')).size).toBe(0);
});

function mount(initial: string[]) {
  const seen: ResolvedCodeRefs[] = [];
  function Probe({ refs }: { refs: string[] }) {
    seen.push(useResolvedCodeRefs(refs, 'doc.md', 'p', true));
    return null;
  }
  const root = createRoot(document.createElement('div'));
  act(() => root.render(<Probe refs={initial} />));
  return {
    seen,
    rerender: (refs: string[]) => act(() => root.render(<Probe refs={refs} />)),
    last: () => [...seen[seen.length - 1]],
  };
}

it('asks once the list has been still for 300 ms, and drops an outdated answer', async () => {
  let release!: (r: Response) => void;
  fetchMock.mockReturnValueOnce(new Promise((r) => (release = r)));
  fetchMock.mockResolvedValueOnce(answer({ 'b.ts': 'src/b.ts' }));
  const view = mount(['a.ts']);
  await act(async () => vi.advanceTimersByTime(299));
  expect(fetchMock).not.toHaveBeenCalled();
  await act(async () => vi.advanceTimersByTime(1));
  expect(fetchMock).toHaveBeenCalledTimes(1);
  // The list changes while the first call is out: its answer is dropped.
  view.rerender(['b.ts']);
  await act(async () => {
    release(answer({ 'a.ts': 'src/a.ts' }));
    await Promise.resolve();
  });
  expect(view.last()).toEqual([]);
  await act(async () => vi.advanceTimersByTime(300));
  expect(fetchMock).toHaveBeenCalledTimes(2);
  await act(async () => {
    await vi.runAllTimersAsync();
  });
  expect(view.last()).toEqual([['b.ts', 'src/b.ts']]);
});

it('a change within the wait restarts it; the same list again asks nothing', async () => {
  fetchMock.mockResolvedValue(answer({}));
  const view = mount(['a.ts']);
  await act(async () => vi.advanceTimersByTime(200));
  view.rerender(['a.ts', 'b.ts']);
  await act(async () => vi.advanceTimersByTime(200));
  expect(fetchMock).not.toHaveBeenCalled();
  // A new array with the same references is the same list.
  view.rerender(['a.ts', 'b.ts']);
  await act(async () => vi.advanceTimersByTime(100));
  expect(fetchMock).toHaveBeenCalledTimes(1);
  expect(JSON.parse(String(fetchMock.mock.calls[0][1]?.body)).refs).toEqual(['a.ts', 'b.ts']);
});

it('an empty list gives an empty map at once, without a call', async () => {
  const view = mount([]);
  await act(async () => vi.advanceTimersByTime(1000));
  expect(fetchMock).not.toHaveBeenCalled();
  expect(view.last()).toEqual([]);
});
