import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PageRaster } from '../redaction/pageRaster';
import type { ExemptionOption } from './exemptionOption';
import { canRedo, canUndo, currentBoxes, newRedactionHistory, type RedactionHistory } from './redactionHistory';
import { RedactionEditor } from './RedactionEditor';

const PAGE: PageRaster = { width: 2, height: 1, rgba: new Uint8Array(8), displayWidth: 200, displayHeight: 100, dpi: 72 };
const OPTIONS: ExemptionOption[] = [
  { id: 'privacy', label: 'Personal privacy', citation: '§87(2)(b)' },
  { id: 'law', label: 'Law enforcement', citation: '§87(2)(e)' },
];

let history: RedactionHistory;
let selected: number | null;

function Harness({ options = OPTIONS }: { options?: ExemptionOption[] }) {
  const [h, setH] = useState(newRedactionHistory);
  const [s, setS] = useState<number | null>(null);
  history = h;
  selected = s;
  return (
    <>
      <input aria-label="Note" />
      <RedactionEditor pages={[PAGE]} history={h} onHistoryChange={setH} selectedIndex={s} onSelectedIndexChange={setS} exemptionOptions={options} />
    </>
  );
}

const rects = () => currentBoxes(history).map(({ x, y, width, height }) => [x, y, width, height]);
const page = () => document.querySelector<HTMLElement>('.box-editor-page')!;
const box = (n = 1) => screen.getByRole('button', { name: new RegExp(`^Box ${n} on page 1`) });
const handle = (name: string) => document.querySelector<HTMLElement>(`[data-handle="${name}"]`)!;

/** A press at `from`, one move per point in `path`, and a release at the last point, in page pixels. */
function drag(target: HTMLElement, from: [number, number], ...path: [number, number][]) {
  fireEvent.pointerDown(target, { button: 0, pointerId: 1, clientX: from[0], clientY: from[1] });
  for (const [x, y] of path) fireEvent.pointerMove(page(), { pointerId: 1, clientX: x, clientY: y });
  const [x, y] = path.at(-1) ?? from;
  fireEvent.pointerUp(page(), { pointerId: 1, clientX: x, clientY: y });
}

beforeEach(() => {
  // the page is shown at its display size from the viewport's corner
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue(DOMRect.fromRect({ x: 0, y: 0, width: 200, height: 100 }));
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
});

describe('RedactionEditor with the pointer', () => {
  it('adds nothing for a stroke under 3 pixels in one direction', () => {
    render(<Harness />);
    drag(page(), [10, 10], [11, 40], [12, 60]);
    expect([rects(), canUndo(history)]).toEqual([[], false]);
  });

  it('draws a box as one step and selects it with its eight handles', () => {
    render(<Harness />);
    drag(page(), [60, 50], [30, 30], [20, 10]);
    expect(rects()).toEqual([[20, 10, 40, 40]]);
    expect([selected, history.past.length]).toEqual([0, 2]);
    expect([...document.querySelectorAll('[data-handle]')].map((h) => h.getAttribute('data-handle'))).toEqual(['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w']);
  });

  it('makes each drag one undo step, and stops a moved box at the page edge', () => {
    render(<Harness />);
    drag(page(), [20, 10], [60, 50]);
    drag(box(), [30, 20], [40, 25], [50, 30]);
    drag(box(), [30, 20], [500, 20]);
    expect(rects()).toEqual([[160, 20, 40, 40]]);
    act(() => void fireEvent.keyDown(window, { key: 'z', ctrlKey: true }));
    expect(rects()).toEqual([[40, 20, 40, 40]]);
    act(() => void fireEvent.keyDown(window, { key: 'z', ctrlKey: true }));
    expect(rects()).toEqual([[20, 10, 40, 40]]);
    act(() => void fireEvent.keyDown(window, { key: 'y', ctrlKey: true }));
    expect(rects()).toEqual([[40, 20, 40, 40]]);
  });

  it.each<[string, number, number[]]>([
    ['past the left edge flips the box', 10, [10, 10, 10, 40]],
    ['onto the left edge leaves it 0 wide', 20, [20, 10, 0, 40]],
  ])('dragging the e handle %s', (_name, to, result) => {
    render(<Harness />);
    drag(page(), [20, 10], [60, 50]);
    drag(handle('e'), [60, 30], [to, 30]);
    expect(rects()).toEqual([result]);
    expect(history.past.length).toBe(3);
  });

  it('records nothing for a press on a box that does not move it', () => {
    render(<Harness />);
    drag(page(), [20, 10], [60, 50]);
    drag(box(), [30, 20]);
    expect(history.past.length).toBe(2);
  });
});

describe('RedactionEditor reasons and keys', () => {
  it('sets and clears a box’s legal reason, one step each, and warns while one is missing', async () => {
    render(<Harness />);
    drag(page(), [20, 10], [60, 50]);
    expect(screen.getByText(/Some boxes have no legal reason yet/)).toBeTruthy();
    const choice = screen.getByRole('combobox', { name: "This box's legal reason" });
    expect([...choice.querySelectorAll('option')].map((o) => o.textContent)).toEqual([
      'No reason yet',
      '§87(2)(b) — Personal privacy',
      '§87(2)(e) — Law enforcement',
    ]);
    await userEvent.selectOptions(choice, 'law');
    expect(currentBoxes(history)[0]?.exemptionId).toBe('law');
    expect(screen.queryByText(/Some boxes have no legal reason yet/)).toBeNull();
    await userEvent.selectOptions(choice, '');
    expect(currentBoxes(history)[0]).not.toHaveProperty('exemptionId');
    expect(history.past.length).toBe(4);
  });

  it('offers no choice and no warning when there are no reasons', () => {
    render(<Harness options={[]} />);
    drag(page(), [20, 10], [60, 50]);
    expect(screen.getByText('No reasons are available yet.')).toBeTruthy();
    expect(screen.queryByText(/Some boxes have no legal reason yet/)).toBeNull();
  });

  it('keeps the box when Backspace or Delete is typed into a field, and removes it otherwise', async () => {
    render(<Harness />);
    drag(page(), [20, 10], [60, 50]);
    for (const field of [screen.getByRole('combobox'), screen.getByRole('textbox', { name: 'Note' })]) {
      field.focus();
      await userEvent.keyboard('{Backspace}{Delete}');
    }
    expect(rects()).toHaveLength(1);
    box().focus();
    await userEvent.keyboard('{Delete}');
    expect([rects(), selected]).toEqual([[], null]);
  });

  it('undoes and redoes with Ctrl or Cmd, clears the selection and keeps the keys from the page', () => {
    render(<Harness />);
    drag(page(), [20, 10], [60, 50]);
    const keys: [Partial<KeyboardEventInit>, number][] = [
      [{ key: 'z', ctrlKey: true }, 0],
      [{ key: 'Z', metaKey: true, shiftKey: true }, 1],
      [{ key: 'z', metaKey: true }, 0],
      [{ key: 'y', ctrlKey: true }, 1],
    ];
    for (const [init, count] of keys) {
      let event: KeyboardEvent | undefined;
      window.addEventListener('keydown', (e) => (event = e), { once: true });
      act(() => void fireEvent.keyDown(window, init));
      expect([rects().length, selected, event?.defaultPrevented]).toEqual([count, null, true]);
    }
    expect(canRedo(history)).toBe(false);
  });

  it('adds, moves and resizes a box from the keyboard', async () => {
    render(<Harness />);
    await userEvent.click(screen.getByRole('button', { name: 'Add a box on page 1' }));
    // a third of the page wide, a sixth high, in the middle
    const rounded = () => rects().map((r) => r.map((n) => Math.round(n * 100) / 100));
    expect(rounded()).toEqual([[66.67, 41.67, 66.67, 16.67]]);
    expect([selected, document.activeElement]).toEqual([0, box()]);
    await userEvent.keyboard('{ArrowRight}{Shift>}{ArrowDown}{/Shift}{Alt>}{ArrowLeft}{/Alt}');
    expect(rounded()).toEqual([[67.67, 51.67, 65.67, 16.67]]);
    expect(history.past.length).toBe(5);
  });
});
