// The step player of a flow diagram as a pure state machine: the diagram
// keeps a state per instance and its timer sends `tick` while it plays.

/** A step of the play order, or null before the first. */
export interface PlayerState {
  step: number | null;
  playing: boolean;
}

export type PlayerAction =
  | { type: 'toggle' }
  | { type: 'tick' }
  | { type: 'previous' }
  | { type: 'next' }
  | { type: 'reset' };

/** Time between two steps while playing. */
export const STEP_INTERVAL_MS = 1500;

export const INITIAL_PLAYER: PlayerState = { step: null, playing: false };

/** The next state of a player over a play order of `length` nodes. */
export function playerReducer(
  state: PlayerState,
  action: PlayerAction,
  length: number,
): PlayerState {
  const last = length - 1;
  switch (action.type) {
    case 'toggle': {
      // From the last step, Play starts over.
      const step = state.step === last ? null : state.step;
      return { step, playing: !state.playing };
    }
    case 'tick': {
      if (!state.playing) return state;
      const step = state.step === null ? 0 : state.step + 1;
      return step > last ? INITIAL_PLAYER : { step, playing: true };
    }
    case 'previous':
      return {
        step: state.step === null || state.step === 0 ? null : state.step - 1,
        playing: false,
      };
    case 'next':
      return { step: state.step === null ? 0 : Math.min(state.step + 1, last), playing: false };
    case 'reset':
      return INITIAL_PLAYER;
  }
}

/**
 * Previous is offered from the first step too: it is the one way back to no
 * step at all, short of playing to the end.
 */
export const canGoBack = (state: PlayerState): boolean => state.step !== null;

export const canGoOn = (state: PlayerState, length: number): boolean =>
  state.step === null || state.step < length - 1;

/** The counter under the diagram: "Step — / N" before the first step. */
export const stepCounter = (state: PlayerState, length: number): string =>
  `Step ${state.step === null ? '—' : state.step + 1} / ${length}`;

export type NodeMark = 'active' | 'done' | null;

/** How the node at `position` of the play order is marked at the player's step. */
export function nodeMark(step: number | null, position: number): NodeMark {
  if (step === null || position > step) return null;
  return position === step ? 'active' : 'done';
}
