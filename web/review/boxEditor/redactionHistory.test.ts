import { describe, expect, it } from 'vitest';
import {
  canRedo,
  canUndo,
  currentBoxes,
  newRedactionHistory,
  push,
  redo,
  replaceCurrent,
  undo,
  update,
  type EditorBox,
  type RedactionHistory,
} from './redactionHistory';

const box = (x: number): EditorBox => ({ pageIndex: 0, x, y: 0, width: 10, height: 10 });
const xs = (history: RedactionHistory) => currentBoxes(history).map((b) => b.x);

describe('redaction history', () => {
  it('starts with one empty step and nothing to undo or redo', () => {
    const history = newRedactionHistory();
    expect([xs(history), canUndo(history), canRedo(history)]).toEqual([[], false, false]);
    expect(undo(history)).toBe(history);
    expect(redo(history)).toBe(history);
  });

  it('treats pushing the current list itself as no change', () => {
    const history = push(newRedactionHistory(), [box(1)]);
    expect(push(history, currentBoxes(history))).toBe(history);
    expect(update(history, (boxes) => boxes)).toBe(history);
  });

  it('freezes what it stores, so a later change to the caller’s list cannot reach a snapshot', () => {
    const first = box(1);
    const list = [first];
    const history = push(newRedactionHistory(), list);
    first.x = 99;
    list.push(box(2));
    expect(xs(history)).toEqual([1]);
    expect(Object.isFrozen(currentBoxes(history))).toBe(true);
    expect(Object.isFrozen(currentBoxes(history)[0])).toBe(true);
  });

  it.each<[string, (h: RedactionHistory) => RedactionHistory, number[], boolean, boolean]>([
    ['undo steps back', (h) => undo(h), [1], true, true],
    ['undo twice reaches the empty start', (h) => undo(undo(h)), [], false, true],
    ['redo after undo steps forward again', (h) => redo(undo(h)), [1, 2], true, false],
    ['a new change after undo drops the redo steps', (h) => push(undo(h), [box(7)]), [7], true, false],
    ['replacing the current step adds none', (h) => replaceCurrent(h, [box(5)]), [5], true, false],
    ['replacing after undo drops the redo steps', (h) => replaceCurrent(undo(h), [box(3)]), [3], true, false],
    ['update changes the current list', (h) => update(h, (b) => b.slice(1)), [2], true, false],
  ])('%s', (_name, step, boxes, undoable, redoable) => {
    const history = step(push(push(newRedactionHistory(), [box(1)]), [box(1), box(2)]));
    expect([xs(history), canUndo(history), canRedo(history)]).toEqual([boxes, undoable, redoable]);
  });

  it('keeps the steps before a replaced one', () => {
    const history = replaceCurrent(push(push(newRedactionHistory(), [box(1)]), [box(2)]), [box(3)]);
    expect(history.past.map((list) => list.map((b) => b.x))).toEqual([[], [1], [3]]);
  });
});
