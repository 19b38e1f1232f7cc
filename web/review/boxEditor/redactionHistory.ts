import type { EditorBox } from '../redaction/pageRaster';

export type { EditorBox };

export type BoxList = readonly Readonly<EditorBox>[];

export interface RedactionHistory {
  /** Every snapshot is frozen when it is stored. */
  readonly past: readonly BoxList[];
  readonly index: number;
}

const EMPTY: BoxList = Object.freeze([]);

function freezeList(boxes: BoxList): BoxList {
  return Object.freeze(boxes.map((box) => Object.freeze({ ...box })));
}

export function newRedactionHistory(): RedactionHistory {
  return { past: [EMPTY], index: 0 };
}

export function currentBoxes(history: RedactionHistory): BoxList {
  return history.past[history.index] ?? EMPTY;
}

export const canUndo = (history: RedactionHistory) => history.index > 0;
export const canRedo = (history: RedactionHistory) => history.index < history.past.length - 1;

/** Adds `boxes` as a new step, dropping the steps that were undone. */
export function push(history: RedactionHistory, boxes: BoxList): RedactionHistory {
  if (boxes === currentBoxes(history)) return history;
  const past = [...history.past.slice(0, history.index + 1), freezeList(boxes)];
  return { past, index: past.length - 1 };
}

export function update(history: RedactionHistory, change: (boxes: BoxList) => BoxList): RedactionHistory {
  return push(history, change(currentBoxes(history)));
}

/** Rewrites the current step in place: a drag's later moves stay one undo step. */
export function replaceCurrent(history: RedactionHistory, boxes: BoxList): RedactionHistory {
  const past = [...history.past.slice(0, history.index), freezeList(boxes)];
  return { past, index: past.length - 1 };
}

export function undo(history: RedactionHistory): RedactionHistory {
  return canUndo(history) ? { ...history, index: history.index - 1 } : history;
}

export function redo(history: RedactionHistory): RedactionHistory {
  return canRedo(history) ? { ...history, index: history.index + 1 } : history;
}
