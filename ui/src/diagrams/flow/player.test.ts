import { describe, expect, it } from 'vitest';
import {
  INITIAL_PLAYER,
  canGoBack,
  canGoOn,
  nodeMark,
  playerReducer,
  stepCounter,
  type PlayerAction,
  type PlayerState,
} from './player';

const at = (step: number | null, playing = false): PlayerState => ({ step, playing });
const N = 3;

describe('the step player', () => {
  it.each<[string, PlayerState, PlayerAction['type'], PlayerState]>([
    ['Play starts playing without lighting a box', at(null), 'toggle', at(null, true)],
    ['Pause keeps the step', at(1, true), 'toggle', at(1, false)],
    ['Play at the last step starts over', at(2), 'toggle', at(null, true)],
    ['Pause at the last step clears it', at(2, true), 'toggle', at(null, false)],
    ['Play from a middle step goes on from it', at(1), 'toggle', at(1, true)],
    ['the first tick lights the first box', at(null, true), 'tick', at(0, true)],
    ['a tick steps on', at(0, true), 'tick', at(1, true)],
    ['a tick past the last step stops and clears', at(2, true), 'tick', at(null, false)],
    ['a tick while paused does nothing', at(1), 'tick', at(1)],
    ['Previous from none stays at none', at(null), 'previous', at(null)],
    ['Previous from the first step clears the marks', at(0), 'previous', at(null)],
    ['Previous steps back and stops playing', at(2, true), 'previous', at(1)],
    ['Next from none goes to the first step', at(null, true), 'next', at(0)],
    ['Next steps on', at(0), 'next', at(1)],
    ['Next at the last step stays there', at(2), 'next', at(2)],
    ['reset', at(1, true), 'reset', INITIAL_PLAYER],
  ])('%s', (_, state, type, expected) => {
    expect(playerReducer(state, { type }, N)).toEqual(expected);
  });

  it('plays a whole order one tick at a time, then returns to none', () => {
    let state = playerReducer(INITIAL_PLAYER, { type: 'toggle' }, N);
    const seen: (number | null)[] = [];
    for (let i = 0; i < 5; i++) {
      state = playerReducer(state, { type: 'tick' }, N);
      seen.push(state.step);
    }
    expect(seen).toEqual([0, 1, 2, null, null]);
    expect(state.playing).toBe(false);
  });

  it.each<[PlayerState, boolean, boolean, string]>([
    [at(null), false, true, 'Step — / 3'],
    [at(0), true, true, 'Step 1 / 3'],
    [at(1, true), true, true, 'Step 2 / 3'],
    [at(2), true, false, 'Step 3 / 3'],
  ])('at %j: Previous %s, Next %s, %s', (state, back, on, counter) => {
    expect(canGoBack(state)).toBe(back);
    expect(canGoOn(state, N)).toBe(on);
    expect(stepCounter(state, N)).toBe(counter);
  });

  it('marks the boxes before the step done and the one at it active', () => {
    expect([0, 1, 2].map((p) => nodeMark(null, p))).toEqual([null, null, null]);
    expect([0, 1, 2].map((p) => nodeMark(0, p))).toEqual(['active', null, null]);
    expect([0, 1, 2].map((p) => nodeMark(2, p))).toEqual(['done', 'done', 'active']);
  });

  it('handles a flow of one node', () => {
    expect(playerReducer(at(null), { type: 'next' }, 1)).toEqual(at(0));
    expect(canGoOn(at(0), 1)).toBe(false);
    expect(playerReducer(at(0, true), { type: 'tick' }, 1)).toEqual(at(null));
  });
});
